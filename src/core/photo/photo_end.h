#pragma once

// Where each collected format says its photo ends, and whether the bytes reach it. Used by
// photo_complete.cpp after the format is known from the leading bytes.

#include "core/photo/photo_bytes.h"

namespace lumora {

enum class PhotoEnd {
    Whole,      // the bytes reach the end the format states (padding after it allowed)
    EndsEarly,  // they stop before it, or turn into something no writer leaves mid-photo
    Damaged,    // the header itself makes no photo, so there is no end to look for
};

PhotoEnd jpeg_end(PhotoBytes& bytes);
PhotoEnd png_end(PhotoBytes& bytes);
PhotoEnd gif_end(PhotoBytes& bytes);
PhotoEnd webp_end(PhotoBytes& bytes);
PhotoEnd bmp_end(PhotoBytes& bytes);
PhotoEnd tiff_end(PhotoBytes& bytes);
PhotoEnd heif_end(PhotoBytes& bytes);

}  // namespace lumora
