#include "core/photo/photo_probe.h"

#include <string>

#include "core/photo/byte_source.h"
#include "core/photo/image_header.h"
#include "core/photo/image_signature.h"
#include "core/photo/photo_complete.h"

namespace lumora {
namespace {

// Enough for the header check to name the format.
constexpr std::size_t HEADER_CHECK_BYTES = 64 << 10;

}  // namespace

bool PhotoProbe::goes_as_stored(std::optional<long long> limit) const {
    if (failure || !photo_signature || !header) return false;
    if (limit && size > static_cast<std::uintmax_t>(*limit)) return false;
    return header->orientation < 2 || header->orientation > 8;
}

PhotoProbe probe_photo(const std::filesystem::path& path) {
    PhotoProbe probe;
    try {
        BytesInFile bytes(path);
        probe.size = bytes.size();
        const std::string leading(bytes.read(0, HEADER_CHECK_BYTES));
        probe.photo_signature = has_photo_signature(leading);
        const std::optional<PhotoFormat> format = check_image_header(leading).format;
        probe.read_to = check_photo_complete(bytes);
        if (format) probe.header = read_file_header(bytes.file(), *format);
        // A loader that cannot read through the open file (BMP's) opens the file itself.
        if (!probe.header) probe.header = read_file_header(path);
    } catch (...) {
        probe.failure = std::current_exception();
    }
    return probe;
}

}  // namespace lumora
