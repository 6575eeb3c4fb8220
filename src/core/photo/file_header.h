#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace lumora {

// What a photo file's header tells before any pixel is decoded.
struct FileHeader {
    int orientation = 1;              // EXIF orientation, 1 when the photo has none
    std::uint64_t decoded_bytes = 0;  // the picture's size once decoded (width x height x bands)
};

// Reads the header alone: no pixel is decoded and the file is not read whole. None when the
// image library cannot open the file.
std::optional<FileHeader> read_file_header(const std::filesystem::path& path);

}  // namespace lumora
