#pragma once

// Plain BMP decoding straight into a pixel block. Internal to src/core/photo.

#include <optional>

#include <vips/vips8>

#include "core/photo/photo_input.h"

namespace lumora::photo_codec {

// A plain BMP (bmp_layout.h) decoded by reading its rows, from memory or from its file a few at
// a time, into the thread's pixel block as 8-bit RGB: the same pixels the general loader gives,
// without the whole file in memory beside them and without that loader's picture of its own
// (ImageMagick's, at 8 bytes a pixel, which its resource limits refuse above about 30
// megapixels). nullopt for any other BMP. Throws Failure when the rows cannot be read.
std::optional<vips::VImage> decode_plain_bmp(const PhotoInput& input);

}  // namespace lumora::photo_codec
