/*
 * Encodes and decodes UTF-8 by hand and builds text helpers on that. The decoder takes one
 * character at a given position and reports its length, which is 1 for an invalid byte, so the
 * loops here move forward on each pass and end. Invalid input does not stop them: it becomes
 * U+FFFD, or a visible escape of the raw byte.
 */
#include "core/common/utf8_text.h"

#include <cstdio>

namespace lumora {

// The value is not checked: a surrogate would be encoded too, so callers must pass real code
// points. U+20AC takes the three-byte branch and gives E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The position must lie inside the text, because the lead byte is read without a bounds check.
Utf8Char decode_utf8_at(std::string_view text, std::size_t position) {
    constexpr Utf8Char invalid{U'\uFFFD', 1, false};
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(position);
    if (lead < 0x80) return {lead, 1, true};

    std::size_t length = 0;
    char32_t cp = 0;
    char32_t smallest = 0;
    // C0 and C1 could only start overlong forms, and leads above F4 only values past 0x10FFFF, so
    // they fall through to invalid.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, cp = lead & 0x1F, smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, cp = lead & 0x0F, smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, cp = lead & 0x07, smallest = 0x10000;
    } else {
        return invalid;
    }
    if (position + length > text.size()) return invalid;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(position + i);
        if ((next & 0xC0) != 0x80) return invalid;
        cp = (cp << 6) | (next & 0x3F);
    }
    // The lead byte alone does not rule these out: E0 80 80 decodes to 0, below 0x800, and ED A0
    // 80 to the surrogate 0xD800.
    if (cp < smallest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return invalid;
    return {cp, length, true};
}

std::u32string code_points(std::string_view text) {
    std::u32string result;
    for (std::size_t position = 0; position < text.size();) {
        const Utf8Char c = decode_utf8_at(text, position);
        result += c.code_point;
        position += c.length;
    }
    return result;
}

std::string first_characters(std::string_view text, std::size_t count) {
    std::string out;
    std::size_t position = 0;
    for (std::size_t taken = 0; taken < count && position < text.size(); ++taken) {
        const Utf8Char c = decode_utf8_at(text, position);
        if (c.valid) {
            out.append(text.substr(position, c.length));
        } else {
            // One bad byte counts as one character but is written as three bytes, so the result
            // can be longer than the input.
            append_utf8(out, c.code_point);
        }
        position += c.length;
    }
    return out;
}

bool is_white_space(char32_t cp) {
    switch (cp) {
        case U'\t':
        case U'\n':
        case U'\v':
        case U'\f':
        case U'\r':
        case U' ':
        case 0x1C:
        case 0x1D:
        case 0x1E:
        case 0x1F:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            // The range stops before U+200B, the zero-width space, which does not count.
            return cp >= 0x2000 && cp <= 0x200A;
    }
}

std::string visible_text(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    char escape[16];
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Char c = decode_utf8_at(text, at);
        const char32_t point = c.code_point;
        if (!c.valid) {
            // Shows the raw byte, since the code point is only the replacement character here.
            std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(text[at]));
            shown += escape;
        } else if (point == '\n') {
            shown += "\\n";
        } else if (point == '\r') {
            shown += "\\r";
        } else if (point == '\t') {
            shown += "\\t";
        } else if (point < 0x20 || point == 0x7F) {
            std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(point));
            shown += escape;
        } else if (point >= 0x80 && point <= 0x9F) {
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(point));
            shown += escape;
        } else {
            shown.append(text.substr(at, c.length));
        }
        at += c.length;
    }
    return shown;
}

}  // namespace lumora
