#pragma once

#include <string>
#include <string_view>

namespace lumora {

// The text with A to Z folded to a to z; every other byte (UTF-8 included) as it is.
std::string ascii_lower(std::string_view text);
// The text with a to z raised to A to Z; every other byte as it is.
std::string ascii_upper(std::string_view text);

}  // namespace lumora
