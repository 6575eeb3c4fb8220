#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "core/photo/image_header.h"

namespace lumora {

// What a photo file's header tells before any pixel is decoded.
struct FileHeader {
    int orientation = 1;              // EXIF orientation, 1 when the photo has none
    std::uint64_t decoded_bytes = 0;  // the picture's size once decoded (width x height x bands)
};

// Reads the header alone: no pixel is decoded and the file is not read whole. None when the
// image library cannot open the file.
std::optional<FileHeader> read_file_header(const std::filesystem::path& path);

// The same from a file already open, read through its descriptor (the file is not opened
// again), with the loader of `format`. None when that loader cannot read the header from an
// open file (BMP) or the header does not open.
std::optional<FileHeader> read_file_header(std::FILE* file, PhotoFormat format);

}  // namespace lumora
