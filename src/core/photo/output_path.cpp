#include <system_error>

#include "core/common/errors.h"
#include "core/common/local_time.h"
#include "core/common/path_text.h"
#include "core/photo/folder_compress.h"

namespace lumora {
namespace {

// Whether something is at the path. A dangling link counts as taken too: writing through it
// would land somewhere else. A name the system cannot even check (too long, in a folder without
// search permission) fails instead, so that the search for a free name always ends.
bool taken(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
    if (status.type() == std::filesystem::file_type::not_found) return false;
    if (error) {
        throw Failure("Cannot use the output name " + path_shown(path.filename()) + ": " +
                      error.message());
    }
    return true;
}

}  // namespace

void make_output_folder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        throw Failure("Cannot create the folder " + path_shown(folder) + ": " + error.message());
    }
}

std::filesystem::path unique_output_path(const std::filesystem::path& target_root,
                                         const std::filesystem::path& relative,
                                         const WallClockFn& clock) {
    namespace fs = std::filesystem;
    fs::path dest = target_root / relative;
    dest.replace_extension(".jpg");
    fs::path folder = dest.parent_path();
    make_output_folder(folder);
    if (!taken(dest)) return dest;
    auto now = clock ? clock() : std::chrono::system_clock::now();
    const fs::path stamped = (fs::path(dest.stem()) += "_") +=
        local_time_text(now, "%Y%m%d-%H%M%S");
    fs::path candidate = folder / (fs::path(stamped) += ".jpg");
    // Two photos in the same second, or a leftover from an earlier run: count on, up to a
    // bound, since a folder that keeps filling up is no reason to search for ever.
    constexpr int LAST_COUNTER = 1000;
    for (int counter = 2; taken(candidate); ++counter) {
        if (counter > LAST_COUNTER) {
            throw Failure("No free output name for " + path_shown(dest.filename()));
        }
        candidate = folder / (((fs::path(stamped) += "_") += std::to_string(counter)) += ".jpg");
    }
    return candidate;
}

}  // namespace lumora
