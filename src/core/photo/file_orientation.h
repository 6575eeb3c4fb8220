#pragma once

#include <filesystem>
#include <optional>

namespace lumora {

// The EXIF orientation (1 when the photo has none) read from the file's header alone: no pixel
// is decoded and the file is not read whole. None when the image library cannot open the file.
std::optional<int> file_orientation(const std::filesystem::path& path);

}  // namespace lumora
