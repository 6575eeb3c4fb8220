/*
 * Checks the typed event code and e-mail by their shape alone, and builds the texts shown once an
 * assignment has been read. Lengths are counted in decoded characters, not bytes, so digits of
 * other scripts pass the same test as ASCII ones. assignment_hint joins the other two texts, and a
 * missing quality simply leaves its note out.
 */
#include "core/form/assignment_form.h"

#include <algorithm>
#include <iterator>

#include "core/common/size_limits.h"
#include "core/common/utf8_text.h"

namespace lumora {
namespace {

// Both ends belong to the range.
struct CodePointRange {
    char32_t first;
    char32_t last;
};

// Code points whose Numeric_Type is Decimal or Digit (Unicode 15), in ascending order.
constexpr CodePointRange DIGIT_RANGES[] = {
    {0x30, 0x39},       {0xB2, 0xB3},       {0xB9, 0xB9},       {0x660, 0x669},
    {0x6F0, 0x6F9},     {0x7C0, 0x7C9},     {0x966, 0x96F},     {0x9E6, 0x9EF},
    {0xA66, 0xA6F},     {0xAE6, 0xAEF},     {0xB66, 0xB6F},     {0xBE6, 0xBEF},
    {0xC66, 0xC6F},     {0xCE6, 0xCEF},     {0xD66, 0xD6F},     {0xDE6, 0xDEF},
    {0xE50, 0xE59},     {0xED0, 0xED9},     {0xF20, 0xF29},     {0x1040, 0x1049},
    {0x1090, 0x1099},   {0x1369, 0x1371},   {0x17E0, 0x17E9},   {0x1810, 0x1819},
    {0x1946, 0x194F},   {0x19D0, 0x19DA},   {0x1A80, 0x1A89},   {0x1A90, 0x1A99},
    {0x1B50, 0x1B59},   {0x1BB0, 0x1BB9},   {0x1C40, 0x1C49},   {0x1C50, 0x1C59},
    {0x2070, 0x2070},   {0x2074, 0x2079},   {0x2080, 0x2089},   {0x2460, 0x2468},
    {0x2474, 0x247C},   {0x2488, 0x2490},   {0x24EA, 0x24EA},   {0x24F5, 0x24FD},
    {0x24FF, 0x24FF},   {0x2776, 0x277E},   {0x2780, 0x2788},   {0x278A, 0x2792},
    {0xA620, 0xA629},   {0xA8D0, 0xA8D9},   {0xA900, 0xA909},   {0xA9D0, 0xA9D9},
    {0xA9F0, 0xA9F9},   {0xAA50, 0xAA59},   {0xABF0, 0xABF9},   {0xFF10, 0xFF19},
    {0x104A0, 0x104A9}, {0x10A40, 0x10A43}, {0x10D30, 0x10D39}, {0x10E60, 0x10E68},
    {0x11052, 0x1105A}, {0x11066, 0x1106F}, {0x110F0, 0x110F9}, {0x11136, 0x1113F},
    {0x111D0, 0x111D9}, {0x112F0, 0x112F9}, {0x11450, 0x11459}, {0x114D0, 0x114D9},
    {0x11650, 0x11659}, {0x116C0, 0x116C9}, {0x11730, 0x11739}, {0x118E0, 0x118E9},
    {0x11950, 0x11959}, {0x11C50, 0x11C59}, {0x11D50, 0x11D59}, {0x11DA0, 0x11DA9},
    {0x11F50, 0x11F59}, {0x16A60, 0x16A69}, {0x16AC0, 0x16AC9}, {0x16B50, 0x16B59},
    {0x1D7CE, 0x1D7FF}, {0x1E140, 0x1E149}, {0x1E2F0, 0x1E2F9}, {0x1E4F0, 0x1E4F9},
    {0x1E950, 0x1E959}, {0x1F100, 0x1F10A}, {0x1FBF0, 0x1FBF9},
};

}  // namespace

bool is_unicode_digit(char32_t code_point) {
    const auto* end = std::end(DIGIT_RANGES);
    // The binary search needs the table ascending and without overlaps. It finds the first range
    // that ends at or after the code point; for 0xB5 that is {0xB9, 0xB9}, which starts later, so
    // 0xB5 is no digit.
    const auto* range =
        std::lower_bound(std::begin(DIGIT_RANGES), end, code_point,
                         [](const CodePointRange& r, char32_t value) { return r.last < value; });
    return range != end && range->first <= code_point;
}

bool event_code_looks_valid(std::string_view event_code) {
    // Eight full-width digits take 24 bytes but count as 8 characters. An invalid byte becomes
    // U+FFFD, which is in no range, so it fails the code.
    const auto characters = code_points(event_code);
    return characters.size() == 8 &&
           std::all_of(characters.begin(), characters.end(), is_unicode_digit);
}

bool email_looks_complete(std::string_view email) {
    const auto at = email.find('@');
    if (at == std::string_view::npos || at == 0) return false;
    const std::string_view domain = email.substr(at + 1);
    const auto dot = domain.rfind('.');
    if (dot == std::string_view::npos) return false;
    return code_points(domain.substr(dot + 1)).size() >= 2;
}

std::string assignment_message(const Assignment& assignment) {
    return "Assigned to \"" + assignment.event_name + "\" as " + assignment.photographer_name;
}

std::string quality_note(const Assignment& assignment) {
    // Must come before original_size(), which is also false without a quality, and before the
    // label is read through the pointer.
    if (assignment.quality == nullptr) return "";
    if (assignment.original_size()) return " Photos will upload at original size (no scaling).";
    return " Photos will be scaled to ≤" + std::string(assignment.quality->label) +
           " before upload.";
}

std::string assignment_hint(const Assignment& assignment) {
    const std::string message = assignment_message(assignment);
    const std::string note = quality_note(assignment);
    // The note brings its own leading space, so only the full stop is added.
    return note.empty() ? message : message + "." + note;
}

}  // namespace lumora
