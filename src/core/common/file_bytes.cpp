/*
 * Reads files through C stdio and turns failures to open or read into exceptions built from errno.
 * read_file_bytes takes a self-closing handle from open_for_reading, so the file is closed on a
 * throw too.
 */
#include "core/common/file_bytes.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include "core/common/errors.h"
#include "core/common/read_stream.h"

namespace lumora {

void fail_with_errno(int error) {
    throw FileReadFailure(std::generic_category().message(error != 0 ? error : EIO));
}

OpenFile open_for_reading(const std::filesystem::path& path) {
    // Cleared so that an error left by an earlier call is not reported as this one's.
    errno = 0;
    OpenFile file(open_read_stream(path));
    if (!file) fail_with_errno(errno);
    return file;
}

std::string read_file_bytes(const std::filesystem::path& path) {
    OpenFile file = open_for_reading(path);

    std::error_code size_error;
    const auto expected = std::filesystem::file_size(path, size_error);
    std::string bytes;
    if (!size_error) bytes.reserve(static_cast<std::size_t>(expected));

    // Read to the end rather than trusting the size: the file may change while it is read.
    char buffer[1 << 16];
    for (;;) {
        errno = 0;
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
        bytes.append(buffer, got);
        // A short read means the end or an error, and ferror tells which. A file of exactly 65536
        // bytes takes a second read that gets 0.
        if (got < sizeof buffer) {
            if (std::ferror(file.get())) fail_with_errno(errno);
            break;
        }
    }
    return bytes;
}

}  // namespace lumora
