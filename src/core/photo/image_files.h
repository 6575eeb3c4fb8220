#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace lumora {

inline constexpr std::array<std::string_view, 9> IMAGE_EXTENSIONS = {
    ".bmp", ".gif", ".jpg", ".jpeg", ".png", ".tif", ".tiff", ".heic", ".webp"};

// A folder below the chosen one whose images could not be listed.
struct UnreadableFolder {
    std::filesystem::path folder;
    std::string reason;  // the system's message, e.g. "Permission denied"
};

struct ImageCollection {
    std::vector<std::filesystem::path> files;
    std::vector<UnreadableFolder> unreadable_folders;  // in ascending path order
};

// Every image file below the folder (recursive, not into linked folders), in ascending path
// order compared component by component (without regard to letter case on Windows only).
// Subfolders that cannot be read are listed, not passed over in silence. Fails when the folder
// itself cannot be read.
ImageCollection collect_images(const std::filesystem::path& folder);

// The same walk, one photo at a time in the same order, holding only the names of the folders
// it is inside: `on_image` gets each image file, `on_unreadable` each subfolder that cannot be
// read (in path order too). Fails when the folder itself cannot be read.
void walk_images(const std::filesystem::path& folder,
                 const std::function<void(const std::filesystem::path&)>& on_image,
                 const std::function<void(UnreadableFolder)>& on_unreadable);

// The files of collect_images alone, for callers that only count.
std::vector<std::filesystem::path> collect_image_files(const std::filesystem::path& folder);

// The line that reports an unreadable folder, named relative to the chosen root.
std::string unreadable_folder_line(const UnreadableFolder& unreadable,
                                   const std::filesystem::path& root);

// Lists one folder: its subfolders (not linked folders) go to `subfolders`, its image files to
// `on_image`. The error is the folder's own listing error, if any (entries seen before it stay).
std::error_code list_image_folder(
    const std::filesystem::path& folder, std::vector<std::filesystem::path>& subfolders,
    const std::function<void(const std::filesystem::path&)>& on_image);

// Whether the name's extension, in lower case, is one of IMAGE_EXTENSIONS.
bool is_image_file_name(const std::filesystem::path& name);

}  // namespace lumora
