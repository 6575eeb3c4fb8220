#include "core/upload/damaged_database.h"

#include <string>
#include <system_error>

#include "core/common/errors.h"
#include "core/startup/paths.h"

namespace lumora {

namespace fs = std::filesystem;

namespace {

fs::path with_suffix(fs::path path, const std::string& suffix) {
    path += suffix;
    return path;
}

fs::path free_aside_name(const fs::path& file) {
    for (int number = 1; number <= 1000; ++number) {
        const fs::path candidate =
            with_suffix(file, number == 1 ? ".damaged" : ".damaged-" + std::to_string(number));
        std::error_code error;
        if (!fs::exists(fs::symlink_status(candidate, error))) return candidate;
    }
    throw Failure("Cannot move the damaged file " + display_path(file) +
                  " aside: every name for it is taken.");
}

}  // namespace

fs::path move_damaged_database_aside(const fs::path& file) {
    const fs::path aside = free_aside_name(file);
    std::error_code error;
    fs::rename(file, aside, error);
    if (error) {
        throw Failure("Cannot move the damaged file " + display_path(file) +
                      " aside: " + error.message());
    }
    // The journals travel along, so the copy stays whole for a later look and no stale journal
    // meets the fresh database. Either may be missing.
    for (const char* journal : {"-wal", "-journal"}) {
        fs::rename(with_suffix(file, journal), with_suffix(aside, journal), error);
    }
    fs::remove(with_suffix(file, "-shm"), error);  // only an index into the old WAL
    return aside;
}

}  // namespace lumora
