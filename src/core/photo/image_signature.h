#pragma once

#include <cstddef>
#include <string_view>

namespace lumora {

// How many leading bytes has_photo_signature needs to decide.
inline constexpr std::size_t PHOTO_SIGNATURE_BYTES = 16;

// Whether the bytes begin like one of the photo formats the tool collects (JPEG, PNG, GIF, BMP,
// TIFF, WebP, HEIC/HEIF). A web page, a JSON text or an empty file does not.
bool has_photo_signature(std::string_view leading_bytes);

}  // namespace lumora
