// The formats whose end follows from lengths in their headers or blocks: PNG, GIF, WebP, BMP.

#include <algorithm>
#include <array>
#include <cstdint>

#include "core/photo/photo_end.h"

namespace lumora {
namespace {

bool is_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The sub-blocks of a GIF extension or image: each a length byte and that many bytes, up to an
// empty one. Where the chain ends, or nothing when the bytes stop first.
std::optional<std::uint64_t> after_sub_blocks(ByteSource& bytes, std::uint64_t at) {
    for (;;) {
        auto length = bytes.byte(at);
        if (!length) return std::nullopt;
        at += 1 + *length;
        if (*length == 0) return at;
    }
}

std::uint64_t colour_table_bytes(unsigned char flags) {
    return (flags & 0x80) ? 3ull << ((flags & 0x07) + 1) : 0;
}

}  // namespace

// PNG: chunks up to IEND. A chunk type that is not four letters is where a writer stopped (a
// file filled with zeros ahead of its data) or damage, either way no whole photo.
PhotoEnd png_end(ByteSource& bytes) {
    std::uint64_t at = 8;
    for (bool first = true;; first = false) {
        auto length = bytes.be(at, 4);
        std::string_view type = bytes.read(at + 4, 4);
        if (!length || type.size() != 4) return PhotoEnd::EndsEarly;
        if (!std::all_of(type.begin(), type.end(), is_letter)) return PhotoEnd::EndsEarly;
        if (first && type != "IHDR") return PhotoEnd::Damaged;
        bool last = type == "IEND";
        // Length, type, data and CRC.
        if (!bytes.has(at, 12 + *length)) return PhotoEnd::EndsEarly;
        if (last) return PhotoEnd::Whole;
        at += 12 + *length;
    }
}

// GIF: after the screen descriptor and its colour table, extensions and images, each made of
// sub-blocks, up to the trailer byte.
PhotoEnd gif_end(ByteSource& bytes) {
    auto screen_flags = bytes.byte(10);
    if (!screen_flags) return PhotoEnd::EndsEarly;
    std::uint64_t at = 13 + colour_table_bytes(*screen_flags);
    for (;;) {
        auto introducer = bytes.byte(at);
        if (introducer == 0x3B) return PhotoEnd::Whole;
        std::optional<std::uint64_t> next;
        if (introducer == 0x21) {  // extension: label, then sub-blocks
            next = after_sub_blocks(bytes, at + 2);
        } else if (introducer == 0x2C) {  // image: descriptor, colour table, code size, data
            auto image_flags = bytes.byte(at + 9);
            if (!image_flags) return PhotoEnd::EndsEarly;
            next = after_sub_blocks(bytes, at + 10 + colour_table_bytes(*image_flags) + 1);
        }
        if (!next) return PhotoEnd::EndsEarly;
        at = *next;
    }
}

// WebP: the RIFF header counts the bytes after its first eight.
PhotoEnd webp_end(ByteSource& bytes) {
    auto riff_length = bytes.le(4, 4);
    if (!riff_length) return PhotoEnd::EndsEarly;
    if (*riff_length < 4) return PhotoEnd::Damaged;
    return bytes.has(0, 8 + *riff_length) ? PhotoEnd::Whole : PhotoEnd::EndsEarly;
}

// BMP: the file size it states, and its pixel rows from their offset. The row bytes are
// worked out from the picture's size when the header leaves them at zero (uncompressed).
PhotoEnd bmp_end(ByteSource& bytes) {
    auto file_length = bytes.le(2, 4);
    auto pixels_at = bytes.le(10, 4);
    auto info_length = bytes.le(14, 4);
    if (!file_length || !pixels_at || !info_length) return PhotoEnd::EndsEarly;
    constexpr std::array<std::uint64_t, 8> INFO_LENGTHS = {12, 16, 40, 52, 56, 64, 108, 124};
    if (std::find(INFO_LENGTHS.begin(), INFO_LENGTHS.end(), *info_length) == INFO_LENGTHS.end()) {
        return PhotoEnd::Damaged;
    }
    if (!bytes.has(0, *file_length)) return PhotoEnd::EndsEarly;

    std::optional<std::uint64_t> width, height, bits, compression, pixel_bytes;
    if (*info_length == 12) {
        width = bytes.le(18, 2);
        height = bytes.le(20, 2);
        bits = bytes.le(24, 2);
        compression = 0;
        pixel_bytes = 0;
    } else {
        width = bytes.le(18, 4);
        height = bytes.le(22, 4);
        bits = bytes.le(28, 2);
        compression = *info_length >= 20 ? bytes.le(30, 4) : 0;
        pixel_bytes = *info_length >= 24 ? bytes.le(34, 4) : 0;
    }
    if (!width || !height || !bits || !compression || !pixel_bytes) return PhotoEnd::EndsEarly;
    bool uncompressed = *compression == 0 || *compression == 3 || *compression == 6;
    if (*pixel_bytes == 0 && uncompressed) {
        // Signed 32-bit sides (a negative height stores the rows top-down): each below 2^31,
        // and a row of at most 2^31 x 65535 bits, so only the last product can overflow.
        auto magnitude = [](std::uint64_t side) {
            auto value = static_cast<std::int64_t>(static_cast<std::int32_t>(side));
            return static_cast<std::uint64_t>(value < 0 ? -value : value);
        };
        std::uint64_t rows = *info_length == 12 ? *height : magnitude(*height);
        std::uint64_t columns = *info_length == 12 ? *width : magnitude(*width);
        std::uint64_t row_bytes = (columns * *bits + 31) / 32 * 4;
        if (rows != 0 && row_bytes > bytes.size() / rows) return PhotoEnd::EndsEarly;
        pixel_bytes = row_bytes * rows;
    }
    return bytes.has(*pixels_at, *pixel_bytes) ? PhotoEnd::Whole : PhotoEnd::EndsEarly;
}

}  // namespace lumora
