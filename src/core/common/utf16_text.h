#pragma once

// UTF-16 to and from UTF-8, strict both ways, so that a name never changes on a round trip.

#include <optional>
#include <string>
#include <string_view>

namespace lumora {

// nullopt when the text holds a lone surrogate.
std::optional<std::string> utf8_from_utf16(std::u16string_view text);

// The same, with every lone surrogate written as U+FFFD.
std::string utf8_from_utf16_lossy(std::u16string_view text);

// nullopt when the text is not valid UTF-8 (overlong forms and encoded surrogates included).
std::optional<std::u16string> utf16_from_utf8(std::string_view text);

}  // namespace lumora
