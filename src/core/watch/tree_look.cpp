#include "core/watch/tree_look.h"

#include <system_error>

#include "core/photo/image_files.h"

namespace lumora {

TreeLook look_at_tree(const std::filesystem::path& folder) {
    TreeLook look;
    for (const auto& path : collect_image_files(folder)) {
        std::error_code error;
        const auto size = std::filesystem::file_size(path, error);
        if (error) continue;
        const auto modified = std::filesystem::last_write_time(path, error);
        if (error) continue;
        look.emplace(path, FileLook{size, modified});
    }
    return look;
}

}  // namespace lumora
