/*
 * Learns a photo's orientation and decoded size through libvips, giving nothing when the library
 * is unavailable or reports an error.
 */
#include "core/photo/file_header.h"

#include "core/common/path_text.h"
#include "core/photo/vips_codec.h"

namespace lumora {

std::optional<FileHeader> read_file_header(const std::filesystem::path& path) {
    namespace codec = photo_codec;
    if (!codec::vips_available()) return std::nullopt;
    try {
        // Opening from the file reads the header only; pixels stay undecoded.
        const vips::VImage header = vips::VImage::new_from_file(
            path_text(path).c_str(), vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
        // Still owned by `header`, so usable only while that lives.
        VipsImage* image = header.get_image();
        return FileHeader{codec::orientation_of(header),
                          static_cast<std::uint64_t>(VIPS_IMAGE_SIZEOF_IMAGE(image))};
    } catch (const vips::VError&) {
        // libvips collects messages in a shared buffer; left there, this one would show up in a
        // later error's text.
        vips_error_clear();
        return std::nullopt;
    }
}

}  // namespace lumora
