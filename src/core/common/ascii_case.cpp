/*
 * Changes letter case byte by byte with plain range tests, so the locale plays no part: 'G'
 * becomes 'g', while the bytes of "é", all above 0x7F, pass through.
 */
#include "core/common/ascii_case.h"

namespace lumora {

std::string ascii_lower(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered;
}

std::string ascii_upper(std::string_view text) {
    std::string raised(text);
    for (char& c : raised) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return raised;
}

}  // namespace lumora
