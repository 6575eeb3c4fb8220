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
PhotoEnd png_end(ByteSource& bytes, std::uint64_t& read_to) {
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
        if (last) {
            read_to = at + 12 + *length;
            return PhotoEnd::Whole;
        }
        at += 12 + *length;
    }
}

// GIF: after the screen descriptor and its colour table, extensions and images, each made of
// sub-blocks, up to the trailer byte. The decoder stops at a byte that begins no block and shows
// the images before it, so a stray byte after a whole image ends the photo as the trailer does;
// zeros from there to the end are a file not written yet.
PhotoEnd gif_end(ByteSource& bytes, std::uint64_t& read_to) {
    auto screen_flags = bytes.byte(10);
    if (!screen_flags) return PhotoEnd::EndsEarly;
    std::uint64_t at = 13 + colour_table_bytes(*screen_flags);
    bool has_image = false;
    for (;;) {
        auto introducer = bytes.byte(at);
        if (!introducer) return PhotoEnd::EndsEarly;
        if (*introducer == 0x3B) {
            read_to = at + 1;
            return PhotoEnd::Whole;
        }
        std::optional<std::uint64_t> next;
        if (*introducer == 0x21) {  // extension: label, then sub-blocks
            next = after_sub_blocks(bytes, at + 2);
        } else if (*introducer == 0x2C) {  // image: descriptor, colour table, code size, data
            auto image_flags = bytes.byte(at + 9);
            if (!image_flags) return PhotoEnd::EndsEarly;
            next = after_sub_blocks(bytes, at + 10 + colour_table_bytes(*image_flags) + 1);
            has_image = true;
        } else {
            if (bytes.only_zeros_from(at)) return PhotoEnd::EndsEarly;
            return has_image ? PhotoEnd::Whole : PhotoEnd::Damaged;
        }
        if (!next) return PhotoEnd::EndsEarly;
        at = *next;
    }
}

// WebP: the RIFF header counts the bytes after its first eight; its chunks follow one another
// within them. A lossy picture's data may end in zeros of its own (a flat picture's last
// macroblocks: about one byte per 10,000 pixels), so its run is measured by the picture's size.
PhotoEnd webp_end(ByteSource& bytes, std::uint64_t& read_to) {
    auto riff_length = bytes.le(4, 4);
    if (!riff_length) return PhotoEnd::EndsEarly;
    if (*riff_length < 4) return PhotoEnd::Damaged;
    const std::uint64_t riff_end = 8 + *riff_length;
    if (!bytes.has(0, riff_end)) return PhotoEnd::EndsEarly;

    std::uint64_t pixels = 0;
    std::uint64_t last_start = 0;
    std::uint64_t last_end = 0;
    bool last_is_picture = false;
    for (std::uint64_t at = 12; at + 8 <= riff_end;) {
        std::string_view type = bytes.read(at, 4);
        auto length = bytes.le(at + 4, 4);
        if (!length || type.size() != 4) return PhotoEnd::EndsEarly;
        // A chunk type of zeros is where a writer stopped (the file's size set ahead of its data).
        if (type == std::string_view("\0\0\0\0", 4)) return PhotoEnd::EndsEarly;
        const std::uint64_t payload = at + 8;
        if (*length > riff_end - payload) break;  // left to the decoder
        if (type == "VP8X") {
            auto width = bytes.le(payload + 4, 3);
            auto height = bytes.le(payload + 7, 3);
            if (width && height) pixels = (*width + 1) * (*height + 1);
        } else if (type == "VP8 " && pixels == 0) {
            auto width = bytes.le(payload + 6, 2);
            auto height = bytes.le(payload + 8, 2);
            if (width && height) pixels = (*width & 0x3FFF) * (*height & 0x3FFF);
        } else if (type == "VP8L" && pixels == 0) {
            if (auto sides = bytes.le(payload + 1, 4)) {
                pixels = ((*sides & 0x3FFF) + 1) * (((*sides >> 14) & 0x3FFF) + 1);
            }
        }
        last_start = payload;
        last_end = payload + *length;
        last_is_picture = type == "VP8 " || type == "VP8L" || type == "ALPH" || type == "ANMF";
        at = last_end + (*length & 1);
    }
    const std::uint64_t run =
        last_is_picture ? std::max(UNWRITTEN_ZEROS, pixels / 1000) : UNWRITTEN_ZEROS;
    if (bytes.zero_tail(last_start, last_end, run)) return PhotoEnd::EndsEarly;
    read_to = riff_end;
    return PhotoEnd::Whole;
}

// Where a version 5 header's embedded colour profile ends (its offset counts from the header),
// 0 when it has none. Some writers put the profile after the pixel rows.
std::uint64_t bmp_profile_end(ByteSource& bytes, std::uint64_t info_length) {
    constexpr std::uint64_t EMBEDDED = 0x4D424544;  // 'MBED'
    if (info_length != 124 || bytes.le(70, 4) != EMBEDDED) return 0;
    auto at = bytes.le(14 + 112, 4);
    auto length = bytes.le(14 + 116, 4);
    return at && length ? 14 + *at + *length : 0;
}

// BMP: the file size it states, and its pixel rows from their offset. The row bytes are
// worked out from the picture's size when the header leaves them at zero (uncompressed).
PhotoEnd bmp_end(ByteSource& bytes, std::uint64_t& read_to) {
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
    if (!bytes.has(*pixels_at, *pixel_bytes)) return PhotoEnd::EndsEarly;
    if (bytes.zero_tail(*pixels_at, *pixels_at + *pixel_bytes, UNWRITTEN_ZEROS)) {
        return PhotoEnd::EndsEarly;
    }
    // The decoder reads the headers, the rows and the profile; the stated size covers them all
    // in a file from any usual writer.
    const std::uint64_t profile_end = bmp_profile_end(bytes, *info_length);
    read_to = std::max({*file_length, *pixels_at + *pixel_bytes,
                        profile_end <= bytes.size() ? profile_end : bytes.size()});
    return PhotoEnd::Whole;
}

}  // namespace lumora
