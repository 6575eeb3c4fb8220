#pragma once

// HEIC decoding through libheif, keeping the decoder's frame as the photo's pixels. Internal to
// src/core/photo.

#include <optional>
#include <string>

#include <vips/vips8>

namespace lumora::photo_codec {

// An 8-bit HEIF picture decoded by libheif to RGB (RGBA when it has alpha), the same call the
// general loader makes, with the decoder's own frame adopted as the pixel block: the general
// loader would hold that frame and have it copied into a second one. libheif (1.15) cannot
// decode into a caller's buffer, so adopting its frame is the one way to hold a single copy.
// nullopt when the bytes are not such a picture, or do not decode (the general loader then
// handles them and words the failure).
std::optional<vips::VImage> decode_plain_heif(const std::string& data);

}  // namespace lumora::photo_codec
