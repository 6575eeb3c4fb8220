#pragma once

// Where each collected format says its photo ends, and whether the bytes reach it. Used by
// photo_complete.cpp after the format is known from the leading bytes.

#include "core/photo/byte_source.h"

namespace lumora {

enum class PhotoEnd {
    Whole,      // the bytes reach the end the format states (padding after it allowed)
    EndsEarly,  // they stop before it, or turn into something no writer leaves mid-photo
    Damaged,    // the header itself makes no photo, so there is no end to look for
};

PhotoEnd jpeg_end(ByteSource& bytes);
PhotoEnd png_end(ByteSource& bytes);
PhotoEnd gif_end(ByteSource& bytes);
PhotoEnd webp_end(ByteSource& bytes);
PhotoEnd bmp_end(ByteSource& bytes);
PhotoEnd tiff_end(ByteSource& bytes);
PhotoEnd heif_end(ByteSource& bytes);

}  // namespace lumora
