/*
 * Checks, before a download, that the disk can take the file and still keep a fixed reserve; the
 * measured figure is compared and any shortfall message is thrown as the failure.
 */
#include "core/upload/free_space.h"

#include <system_error>

#include "core/common/errors.h"
#include "core/common/path_text.h"

namespace lumora {
namespace {

std::string whole_megabytes(std::uintmax_t bytes) {
    constexpr std::uintmax_t MIB = 1024 * 1024;
    // Rounds up, so that a single byte shows as 1 and not 0.
    return std::to_string((bytes + MIB - 1) / MIB);
}

}  // namespace

std::optional<std::string> free_space_shortfall(std::uintmax_t available, std::uintmax_t needed,
                                                const std::string& folder) {
    // The first test keeps the unsigned subtraction from wrapping. With 100 MiB available, 36 MiB
    // remain beyond the reserve, so a need of exactly 36 MiB still fits.
    if (available >= FREE_SPACE_RESERVE_BYTES && available - FREE_SPACE_RESERVE_BYTES >= needed) {
        return std::nullopt;
    }
    return "Not enough free space to download this photo: it needs " + whole_megabytes(needed) +
           " MB and " + whole_megabytes(FREE_SPACE_RESERVE_BYTES) + " MB are kept free, but " +
           folder + " has " + whole_megabytes(available) + " MB free.";
}

std::optional<std::uintmax_t> disk_free_space(const std::filesystem::path& folder) {
    std::error_code error;
    // Passing an error_code makes a failed query return no figure instead of throwing.
    const std::filesystem::space_info space = std::filesystem::space(folder, error);
    if (error) return std::nullopt;
    return space.available;
}

void require_free_space(const std::filesystem::path& folder, std::uintmax_t needed,
                        const FreeSpaceFn& free_space) {
    const std::optional<std::uintmax_t> available =
        free_space ? free_space(folder) : disk_free_space(folder);
    if (!available) return;
    if (std::optional<std::string> shortfall =
            free_space_shortfall(*available, needed, path_shown(folder))) {
        throw Failure(*shortfall);
    }
}

}  // namespace lumora
