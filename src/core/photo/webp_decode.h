#pragma once

// WebP decoding straight into a pixel block. Internal to src/core/photo.

#include <optional>
#include <string>

#include <vips/vips8>

namespace lumora::photo_codec {

// A still WebP picture decoded by libwebp directly into the thread's pixel block (RGB, or RGBA
// when it has alpha), without the full-size frame of its own that the general loader keeps.
// nullopt when the bytes are not a still WebP (the general loader handles them then).
// Throws Failure when they are a still WebP that does not decode.
std::optional<vips::VImage> decode_plain_webp(const std::string& data);

}  // namespace lumora::photo_codec
