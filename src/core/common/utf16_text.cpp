/*
 * Converts between UTF-16 and UTF-8 one code point at a time. A shared decoder writes U+FFFD for
 * lone surrogates and reports them through a flag: the strict function then drops the text, the
 * lossy one ignores the flag. The other direction gives up at the first invalid byte sequence.
 */
#include "core/common/utf16_text.h"

#include "core/common/utf8_text.h"

namespace lumora {
namespace {

bool is_high_surrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low_surrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Decodes the text; a lone surrogate becomes U+FFFD and clears `valid`.
std::string decode(std::u16string_view text, bool& valid) {
    std::string out;
    out.reserve(text.size());
    valid = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (is_high_surrogate(unit) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
            // Each half carries 10 bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
            // ++i consumes the low half.
            append_utf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (text[++i] - 0xDC00));
        } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
            // Only one unit is consumed, so the unit after a lone high surrogate is still decoded
            // on its own.
            valid = false;
            append_utf8(out, U'\uFFFD');
        } else {
            append_utf8(out, unit);
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> utf8_from_utf16(std::u16string_view text) {
    bool valid = true;
    std::string out = decode(text, valid);
    if (!valid) return std::nullopt;
    return out;
}

std::string utf8_from_utf16_lossy(std::u16string_view text) {
    bool valid = true;
    return decode(text, valid);
}

std::optional<std::u16string> utf16_from_utf8(std::string_view text) {
    std::u16string out;
    // Enough for the whole result: no character takes more UTF-16 units than UTF-8 bytes.
    out.reserve(text.size());
    for (std::size_t position = 0; position < text.size();) {
        const Utf8Char c = decode_utf8_at(text, position);
        if (!c.valid) return std::nullopt;
        position += c.length;
        if (c.code_point < 0x10000) {
            out += static_cast<char16_t>(c.code_point);
        } else {
            const char32_t offset = c.code_point - 0x10000;
            out += static_cast<char16_t>(0xD800 + (offset >> 10));
            out += static_cast<char16_t>(0xDC00 + (offset & 0x3FF));
        }
    }
    return out;
}

}  // namespace lumora
