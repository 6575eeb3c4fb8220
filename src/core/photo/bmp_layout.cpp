/*
 * Decides from a file's first bytes whether its rows can be read directly, and works out where
 * they lie. The bytes are wrapped in a BytesInMemory, so a header cut short shows up as an empty
 * optional instead of a read past the end. The fields are gathered first, then tested against the
 * accepted form, and then turned into a BmpLayout.
 */
#include "core/photo/bmp_layout.h"

#include <array>
#include <cstdlib>

#include "core/photo/byte_source.h"

namespace lumora {
namespace {

std::optional<std::int32_t> signed_le32(ByteSource& bytes, std::uint64_t at) {
    const auto value = bytes.le(at, 4);
    if (!value) return std::nullopt;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(*value));
}

// A missing, zero or negative resolution becomes 1.0; 2835 per metre gives 2.835.
double per_millimetre(std::optional<std::int32_t> per_metre) {
    return per_metre && *per_metre > 0 ? *per_metre / 1000.0 : 1.0;
}

}  // namespace

std::optional<BmpLayout> plain_bmp_layout(std::string_view leading) {
    if (!leading.starts_with("BM")) return std::nullopt;
    BytesInMemory bytes(leading);
    const auto pixels_at = bytes.le(10, 4);
    const auto info_length = bytes.le(14, 4);
    const auto width = signed_le32(bytes, 18);
    const auto height = signed_le32(bytes, 22);
    const auto planes = bytes.le(26, 2);
    const auto bits = bytes.le(28, 2);
    const auto compression = bytes.le(30, 4);
    if (!pixels_at || !info_length || !width || !height || !planes || !bits || !compression) {
        return std::nullopt;
    }
    if (*info_length != 40 && *info_length != 108 && *info_length != 124) return std::nullopt;
    if (*planes != 1 || *bits != 24 || *compression != 0) return std::nullopt;
    // INT32_MIN has no positive counterpart, so std::abs below would overflow on it.
    if (*width <= 0 || *height == 0 || *height == INT32_MIN) return std::nullopt;
    if (*info_length == 124) {
        // A profile embedded ('MBED') or linked ('LINK') is the general loader's to handle.
        const auto colour_space = bytes.le(70, 4);
        if (!colour_space || *colour_space == 0x4D424544 || *colour_space == 0x4C494E4B) {
            return std::nullopt;
        }
    }
    BmpLayout layout;
    layout.width = *width;
    layout.height = std::abs(*height);
    layout.top_down = *height < 0;
    layout.pixels_at = *pixels_at;
    // Three bytes a pixel, rounded up to a multiple of four: width 5 gives 15, stored as 16.
    // Widened first, since three times a width near 2^31 does not fit in 32 bits.
    layout.row_bytes = (static_cast<std::uint64_t>(*width) * 3 + 3) / 4 * 4;
    layout.xres = per_millimetre(signed_le32(bytes, 38));
    layout.yres = per_millimetre(signed_le32(bytes, 42));
    return layout;
}

}  // namespace lumora
