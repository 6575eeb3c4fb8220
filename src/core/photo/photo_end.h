#pragma once

// Where each collected format says its photo ends, and whether the bytes reach it. Used by
// photo_complete.cpp after the format is known from the leading bytes.

#include <cstdint>

#include "core/photo/byte_source.h"

namespace lumora {

enum class PhotoEnd {
    Whole,      // the bytes reach the end the format states (padding after it allowed)
    EndsEarly,  // they stop before it, or turn into something no writer leaves mid-photo
    Damaged,    // the header itself makes no photo, so there is no end to look for
};

// How many zeros must end a format's last piece of data, running on to the end of the file,
// before it is taken for not written yet. Encoders end their data in a few zeros at the most
// (libwebp's, libheif's and libtiff's: 10; an EXIF block: 7), far fewer than any writer leaves
// unwritten. Pixels stored uncompressed can hold zeros anywhere: their last 64 bytes all zero
// (the last stored row black to its very end) are taken for unwritten too.
inline constexpr std::uint64_t UNWRITTEN_ZEROS = 64;

// Each also sets `read_to` to where a decoder stops reading: the end marker's end, the RIFF
// chunk's, the end of the last box, or of the last piece a TIFF's directories point to, or of a
// BMP's rows (whatever follows, zeros or a maker's trailer, no decoder reads).
PhotoEnd jpeg_end(ByteSource& bytes, std::uint64_t& read_to);
PhotoEnd png_end(ByteSource& bytes, std::uint64_t& read_to);
PhotoEnd gif_end(ByteSource& bytes, std::uint64_t& read_to);
PhotoEnd webp_end(ByteSource& bytes, std::uint64_t& read_to);
PhotoEnd bmp_end(ByteSource& bytes, std::uint64_t& read_to);
PhotoEnd tiff_end(ByteSource& bytes, std::uint64_t& read_to);
PhotoEnd heif_end(ByteSource& bytes, std::uint64_t& read_to);

}  // namespace lumora
