#pragma once

// Decoding with the EXIF orientation applied on the way into memory. Internal to
// src/core/photo.

#include <string>

#include <vips/vips8>

#include "core/photo/photo_input.h"

namespace lumora::photo_codec {

// Decodes the photo into the thread's pixel block with its pixels already turned as EXIF
// orientation 2 to 8 says (5 to 8 swap width and height); any other value decodes as stored.
// The colours are brought to sRGB where they lie, as decode_to_memory brings them.
// Throws Failure with the library's message when the bytes do not decode.
vips::VImage decode_upright(const PhotoInput& input, int orientation);

}  // namespace lumora::photo_codec
