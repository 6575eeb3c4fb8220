#pragma once

#include <array>
#include <filesystem>
#include <string_view>
#include <vector>

namespace lumora {

inline constexpr std::array<std::string_view, 9> IMAGE_EXTENSIONS = {
    ".bmp", ".gif", ".jpg", ".jpeg", ".png", ".tif", ".tiff", ".heic", ".webp"};

// Every image file below the folder (recursive), in ascending path order compared component by
// component (without regard to letter case on Windows only). Fails when the folder cannot be read.
std::vector<std::filesystem::path> collect_image_files(const std::filesystem::path& folder);

// Whether the name's extension, in lower case, is one of IMAGE_EXTENSIONS.
bool is_image_file_name(const std::filesystem::path& name);

}  // namespace lumora
