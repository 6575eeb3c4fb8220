#pragma once

// Where the rows of a plain BMP lie: 24-bit colour, uncompressed, the most common form and the
// one large BMPs take. This program reads such rows itself (bmp_decode.h), straight from the
// file into the decoded picture. Internal to src/core/photo.

#include <cstdint>
#include <optional>
#include <string_view>

namespace lumora {

struct BmpLayout {
    int width = 0;
    int height = 0;
    bool top_down = false;  // rows stored from the top (a negative height), else from the bottom
    std::uint64_t pixels_at = 0;
    std::uint64_t row_bytes = 0;  // each row padded to four bytes
    double xres = 1.0;            // pixels per millimetre, as the image library keeps it
    double yres = 1.0;
};

// The layout of a 24-bit uncompressed BMP with a header of Windows 3 or later and no colour
// profile of its own, from its leading bytes; nothing for any other BMP (the general loader
// reads those) or for bytes that are no BMP.
std::optional<BmpLayout> plain_bmp_layout(std::string_view leading);

}  // namespace lumora
