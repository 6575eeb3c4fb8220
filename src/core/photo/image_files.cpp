#include "core/photo/image_files.h"

#include <algorithm>
#include <cctype>
#include <system_error>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "core/common/ascii_case.h"
#include "core/common/errors.h"
#include "core/common/path_text.h"

namespace lumora {
namespace {

using NameText = std::filesystem::path::string_type;

// One path component before another; Windows file names ignore letter case, compared the way
// the file system itself compares them (ordinal, not by language).
bool name_before(const NameText& left, const NameText& right) {
#ifdef _WIN32
    return ::CompareStringOrdinal(left.c_str(), static_cast<int>(left.size()), right.c_str(),
                                  static_cast<int>(right.size()), TRUE) == CSTR_LESS_THAN;
#else
    return left < right;
#endif
}

// One folder's entries by name, in collection order (a walk that takes them in this order
// lists the tree in path order, one component at a time): its image files and its subfolders.
struct FolderEntries {
    std::filesystem::path folder;
    std::vector<std::pair<NameText, bool>> names;  // (name, is a subfolder)
    std::size_t next = 0;
};

// Lists one folder's entries into `entries`, sorted; the listing's error, if any.
std::error_code list_sorted(const std::filesystem::path& folder, FolderEntries& entries) {
    std::vector<std::filesystem::path> subfolders;
    entries.folder = folder;
    const std::error_code error =
        list_image_folder(folder, subfolders, [&](const std::filesystem::path& file) {
            entries.names.emplace_back(file.filename().native(), false);
        });
    for (const std::filesystem::path& subfolder : subfolders) {
        entries.names.emplace_back(subfolder.filename().native(), true);
    }
    std::sort(entries.names.begin(), entries.names.end(),
              [](const auto& a, const auto& b) { return name_before(a.first, b.first); });
    return error;
}

}  // namespace

bool is_image_file_name(const std::filesystem::path& name) {
    // The extension keeps its dot and is lowered first, so "IMG.JPG" is looked up as ".jpg".
    const std::string extension = ascii_lower(path_shown(name.extension()));
    return std::find(IMAGE_EXTENSIONS.begin(), IMAGE_EXTENSIONS.end(), extension) !=
           IMAGE_EXTENSIONS.end();
}

// Lists one level only. Subfolders are appended, and whatever was found before an error stays
// delivered.
std::error_code list_image_folder(
    const std::filesystem::path& folder, std::vector<std::filesystem::path>& subfolders,
    const std::function<void(const std::filesystem::path&)>& on_image) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    for (auto end = fs::directory_iterator(); !error && entries != end; entries.increment(error)) {
        // Kept apart from `error`, so an entry whose kind cannot be read is passed over without
        // ending the listing.
        std::error_code kind_error;
        // is_directory follows links; leaving linked folders out keeps a link to a parent from
        // making the walk endless. Linked image files are still taken.
        if (entries->is_directory(kind_error) && !entries->is_symlink(kind_error)) {
            subfolders.push_back(entries->path());
        } else if (entries->is_regular_file(kind_error) && is_image_file_name(entries->path())) {
            on_image(entries->path());
        }
    }
    return error;
}

void walk_images(const std::filesystem::path& folder,
                 const std::function<void(const std::filesystem::path&)>& on_image,
                 const std::function<void(UnreadableFolder)>& on_unreadable) {
    // A walk of our own rather than the recursive iterator, so that one unreadable subfolder
    // is reported and the walk goes on with the others. It holds the names of the folders it
    // is inside, never the tree's paths.
    std::vector<FolderEntries> inside(1);
    if (std::error_code error = list_sorted(folder, inside.back())) {
        throw Failure("Cannot read the folder " + path_shown(folder) + ": " + error.message());
    }
    while (!inside.empty()) {
        FolderEntries& current = inside.back();
        if (current.next == current.names.size()) {
            inside.pop_back();
            continue;
        }
        const auto& [name, is_folder] = current.names[current.next++];
        std::filesystem::path path = current.folder / name;
        if (!is_folder) {
            on_image(path);
            continue;
        }
        FolderEntries below;
        if (std::error_code error = list_sorted(path, below)) {
            on_unreadable({path, error.message()});
        }
        inside.push_back(std::move(below));  // `current` is not used past here
    }
}

ImageCollection collect_images(const std::filesystem::path& folder) {
    ImageCollection found;
    walk_images(
        folder, [&](const std::filesystem::path& file) { found.files.push_back(file); },
        [&](UnreadableFolder closed) { found.unreadable_folders.push_back(std::move(closed)); });
    return found;
}

// Unreadable subfolders are dropped here without a sign to the caller.
std::vector<std::filesystem::path> collect_image_files(const std::filesystem::path& folder) {
    return collect_images(folder).files;
}

std::string unreadable_folder_line(const UnreadableFolder& unreadable,
                                   const std::filesystem::path& root) {
    std::filesystem::path shown = unreadable.folder.lexically_relative(root);
    // A folder outside root gives "../q" or nothing, so its full path is shown instead.
    if (shown.empty() || *shown.begin() == "..") shown = unreadable.folder;
    return "Cannot read the folder " + generic_path_shown(shown) + ": " + unreadable.reason;
}

}  // namespace lumora
