#include "core/watch/tree_look.h"

#include "core/watch/modified_time.h"

#include <system_error>
#include <vector>

namespace lumora {

namespace fs = std::filesystem;

TreeLook look_at_tree(const fs::path& folder, LookNotes* notes) {
    TreeLook look;
    if (notes != nullptr) notes->looked_at = fs::file_time_type::clock::now();
    std::vector<fs::path> pending = {folder};
    while (!pending.empty()) {
        const fs::path current = std::move(pending.back());
        pending.pop_back();
        std::error_code error;
        // The folder's time before its listing: a file added during the listing changes it
        // again, so the next look lists the folder anew.
        const auto folder_time = modified_time(current, error);
        if (!error) {
            error = list_image_folder(current, pending, [&](const fs::path& file) {
                std::error_code look_error;
                const auto size = fs::file_size(file, look_error);
                if (look_error) return;
                const auto modified = modified_time(file, look_error);
                if (look_error) return;
                look.emplace(file, FileLook{size, modified});
            });
        }
        if (notes == nullptr) continue;
        if (!error) {
            notes->folders.emplace(current, folder_time);
            continue;
        }
        // A folder removed while it was being looked at is simply no longer there.
        std::error_code exists_error;
        const bool exists = fs::exists(current, exists_error);
        if (current == folder && !exists) {
            notes->folder_gone = true;
        } else if (exists) {
            notes->unreadable.push_back({current, error.message()});
        }
    }
    return look;
}

bool folders_changed(const LookNotes& notes) {
    const auto trusted_until = notes.looked_at - FOLDER_TIME_TICK_AT_MOST;
    for (const auto& [folder, seen] : notes.folders) {
        if (seen >= trusted_until) return true;
        std::error_code error;
        if (modified_time(folder, error) != seen || error) return true;
    }
    return false;
}

}  // namespace lumora
