/*
 * Walks a folder tree and gathers its image files in an order that does not depend on how the file
 * system lists them. The walk keeps a stack of folders still to list: each listing adds the
 * subfolders it meets to that stack and hands matching files to a callback. A root that cannot be
 * listed throws, while a failing subfolder is only recorded with its reason. Both results are
 * sorted once the stack is empty.
 */
#include "core/photo/image_files.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

#include "core/common/ascii_case.h"
#include "core/common/errors.h"
#include "core/common/path_text.h"

namespace lumora {
namespace {

// Path order, one component at a time; Windows file names ignore letter case, compared the
// way the file system itself compares them (ordinal, not by language).
bool path_before(const std::filesystem::path& a, const std::filesystem::path& b) {
    // Comparing components puts "a/x" before "a-b/x", as "a" is a prefix of "a-b"; as plain
    // strings "-" would sort before "/".
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(),
        [](const std::filesystem::path& x, const std::filesystem::path& y) {
#ifdef _WIN32
            const std::wstring& left = x.native();
            const std::wstring& right = y.native();
            return ::CompareStringOrdinal(left.c_str(), static_cast<int>(left.size()),
                                          right.c_str(), static_cast<int>(right.size()),
                                          TRUE) == CSTR_LESS_THAN;
#else
            return x.native() < y.native();
#endif
        });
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

ImageCollection collect_images(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    ImageCollection found;
    // A walk of our own rather than the recursive iterator, so that one unreadable subfolder
    // is reported and the walk goes on with the others.
    std::vector<fs::path> pending;
    auto list = [&](const fs::path& current) {
        return list_image_folder(current, pending,
                                 [&](const fs::path& file) { found.files.push_back(file); });
    };
    if (std::error_code error = list(folder)) {
        throw Failure("Cannot read the folder " + path_shown(folder) + ": " + error.message());
    }
    while (!pending.empty()) {
        // Taken off the stack before listing, because list() pushes onto the same vector and may
        // reallocate it.
        fs::path current = std::move(pending.back());
        pending.pop_back();
        if (std::error_code error = list(current)) {
            found.unreadable_folders.push_back({current, error.message()});
        }
    }
    std::sort(found.files.begin(), found.files.end(), path_before);
    std::sort(found.unreadable_folders.begin(), found.unreadable_folders.end(),
              [](const UnreadableFolder& a, const UnreadableFolder& b) {
                  return path_before(a.folder, b.folder);
              });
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
