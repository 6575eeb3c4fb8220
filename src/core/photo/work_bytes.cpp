#include "core/photo/work_bytes.h"

#include <exception>
#include <optional>
#include <system_error>

#include "core/photo/file_header.h"

namespace lumora {

std::uint64_t photo_work_bytes(const std::filesystem::path& path) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) return 0;
    try {
        const std::optional<FileHeader> header = read_file_header(path);
        const std::uint64_t decoded = header ? header->decoded_bytes : 0;
        return size + decoded + decoded / 2;
    } catch (const std::exception&) {
        return size;  // a name that is not text: its preparation fails it, having read no more
    }
}

}  // namespace lumora
