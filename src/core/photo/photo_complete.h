#pragma once

// Whether a photo's bytes run to where its format says the photo ends: a photo still being
// written (a camera's Wi-Fi transfer, a slow card reader, a stalled copy) or a download cut off
// must not be uploaded half. Photos that go out exactly as stored are never decoded, so this is
// the only look at their bytes; it also refuses files that are no photo at all.

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace lumora {

inline constexpr const char* PHOTO_ENDS_EARLY = "The photo ends early (the file is incomplete).";

// The most one photo file may hold: above any photo within the decoder's pixel limit, even
// stored uncompressed at 16 bits per channel. A larger file is refused before it is read.
inline constexpr std::uint64_t PHOTO_FILE_LIMIT_BYTES = 2ULL * 1024 * 1024 * 1024;
inline constexpr const char* PHOTO_TOO_LARGE =
    "The file is larger than 2 GB, more than any photo this tool takes.";

// Reads only the parts of the file the check needs, never the whole of it. Throws Failure with
// PHOTO_TOO_LARGE for a file above PHOTO_FILE_LIMIT_BYTES; with PHOTO_ENDS_EARLY for an
// incomplete photo; with the header check's message for a file that is
// empty, no photo of a collected format, or has a damaged header; and with the system's message
// when the file cannot be read. Damage inside the picture data is left to the decoder.
// Gives how many of the leading bytes a decoder reads: up to where the format says the photo
// ends (cameras pad JPEGs with zeros; a copy padded to 2 GB holds a photo of 300 KB).
std::uint64_t check_photo_complete(const std::filesystem::path& file);

// The same over bytes already in memory.
std::uint64_t check_photo_complete(std::string_view bytes);

class ByteSource;
// The same over bytes read piece by piece (a file opened once for several looks).
std::uint64_t check_photo_complete(ByteSource& bytes);

}  // namespace lumora
