#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lumora {

// One decoded UTF-8 character: its code point and byte length. An invalid byte decodes as
// U+FFFD with length 1, so nothing read from the network can stop the walk.
struct Utf8Char {
    char32_t code_point;
    std::size_t length;
    bool valid;
};

// Strict: overlong forms, surrogates and code points above U+10FFFF are invalid.
Utf8Char decode_utf8_at(std::string_view text, std::size_t position);

// The code points of `text`, each invalid byte one U+FFFD, so a length counts what a reader
// sees as characters.
std::u32string code_points(std::string_view text);

// The first `count` characters of `text` as valid UTF-8 (invalid bytes become U+FFFD).
std::string first_characters(std::string_view text, std::size_t count);

// `text` as a terminal may show it: control characters as escapes ("\x1b", "\n", "\u009b") and
// invalid bytes as "\xNN", so that a file name from outside (a shared Drive folder) cannot move
// the cursor, clear the screen, set the window's title or start a line of its own.
std::string visible_text(std::string_view text);

// Appends one code point as UTF-8.
void append_utf8(std::string& out, char32_t code_point);

// White space as the service's own tools see it: ASCII and the Unicode space characters.
bool is_white_space(char32_t code_point);

}  // namespace lumora
