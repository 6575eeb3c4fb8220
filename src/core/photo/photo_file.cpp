#include "core/photo/photo_file.h"

#include <cerrno>
#include <cstdio>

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
    require_photo_bytes(bytes.size());
    return bytes;
}

std::string read_photo_start(const std::filesystem::path& path, std::uint64_t count) {
    std::string bytes;
    try {
        OpenFile file = open_for_reading(path);
        bytes.resize(static_cast<std::size_t>(count));
        const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file.get());
        if (got < bytes.size() && std::ferror(file.get())) fail_with_errno(errno);
        bytes.resize(got);
    } catch (const std::bad_alloc&) {
        throw PhotoMemoryFailure();
    }
    require_photo_bytes(bytes.size());
    return bytes;
}

}  // namespace lumora
