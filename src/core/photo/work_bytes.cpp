#include "core/photo/work_bytes.h"

#include <exception>
#include <system_error>

namespace lumora {

std::uint64_t photo_work_bytes(std::uint64_t file_size, const std::optional<FileHeader>& header) {
    const std::uint64_t decoded = header ? header->decoded_bytes : 0;
    return file_size + decoded + decoded / 2;
}

std::uint64_t photo_work_bytes(const std::filesystem::path& path) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) return 0;
    try {
        return photo_work_bytes(size, read_file_header(path));
    } catch (const std::exception&) {
        return size;  // a name that is not text: its preparation fails it, having read no more
    }
}

}  // namespace lumora
