#include "core/watch/tree_look.h"

#include <system_error>
#include <vector>

#include "core/photo/image_files.h"

namespace lumora {

namespace fs = std::filesystem;

TreeLook look_at_tree(const fs::path& folder, FolderTimes* folders) {
    TreeLook look;
    std::vector<fs::path> pending = {folder};
    while (!pending.empty()) {
        const fs::path current = std::move(pending.back());
        pending.pop_back();
        std::error_code error;
        // The folder's time before its listing: a file added during the listing changes it
        // again, so the next look lists the folder anew.
        const auto folder_time = fs::last_write_time(current, error);
        if (error) continue;
        fs::directory_iterator entries(current, error);
        for (auto end = fs::directory_iterator(); !error && entries != end;
             entries.increment(error)) {
            std::error_code kind_error;
            if (entries->is_directory(kind_error) && !entries->is_symlink(kind_error)) {
                pending.push_back(entries->path());
                continue;
            }
            if (!entries->is_regular_file(kind_error) || !is_image_file_name(entries->path())) {
                continue;
            }
            std::error_code look_error;
            const auto size = fs::file_size(entries->path(), look_error);
            if (look_error) continue;
            const auto modified = fs::last_write_time(entries->path(), look_error);
            if (look_error) continue;
            look.emplace(entries->path(), FileLook{size, modified});
        }
        if (folders && !error) folders->emplace(current, folder_time);
    }
    return look;
}

bool folders_changed(const FolderTimes& folders) {
    for (const auto& [folder, seen] : folders) {
        std::error_code error;
        if (fs::last_write_time(folder, error) != seen || error) return true;
    }
    return false;
}

}  // namespace lumora
