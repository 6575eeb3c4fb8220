#pragma once

// HEIC decoding through libheif, keeping the decoder's frame as the photo's pixels. Internal to
// src/core/photo.

#include <optional>
#include <string>

#include <vips/vips8>

#include "core/photo/photo_input.h"

namespace lumora::photo_codec {

// An 8-bit HEIF picture decoded by libheif to RGB (RGBA when it has alpha), the same call the
// general loader makes, with the decoder's own frame adopted as the pixel block: the general
// loader would hold that frame and have it copied into a second one. libheif (1.15) cannot
// decode into a caller's buffer, so adopting its frame is the one way to hold a single copy.
// A photo in its file is read from it as libheif asks, never whole.
// nullopt when the bytes are not such a picture (the general loader then handles them); throws
// Failure with libheif's own words when they are one that does not decode.
std::optional<vips::VImage> decode_plain_heif(const PhotoInput& input);

// libheif's HEVC decoder (libde265) starts a worker thread for each picture and, when the system
// refuses to start it (no room left for its stack), waits for it for good. Throws
// PhotoMemoryFailure when a thread cannot be started just before, so that such a photo fails
// instead of hanging its worker.
void require_room_for_a_decoder_thread();

}  // namespace lumora::photo_codec
