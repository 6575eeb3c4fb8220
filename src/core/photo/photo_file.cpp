/*
 * Reads a photo whole into memory, reporting a lack of memory as PhotoMemoryFailure.
 */
#include "core/photo/photo_file.h"

#include "core/common/errors.h"
#include "core/common/file_bytes.h"
#include "core/photo/memory_failure.h"

namespace lumora {

void require_photo_bytes(std::uintmax_t size) {
    if (size == 0) throw Failure("The file is empty.");
}

std::string read_photo_file(const std::filesystem::path& path) {
    std::string bytes;
    try {
        bytes = read_file_bytes(path);
    } catch (const std::bad_alloc&) {
        throw PhotoMemoryFailure();
    }
    // Checked after the read, so a missing or unreadable file gives its own error, not this one.
    require_photo_bytes(bytes.size());
    return bytes;
}

}  // namespace lumora
