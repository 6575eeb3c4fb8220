#include "core/photo/file_header.h"

#ifdef _WIN32
#include <io.h>
#endif

#include "core/common/path_text.h"
#include "core/common/read_stream.h"
#include "core/photo/vips_codec.h"

namespace lumora {
namespace {

namespace codec = photo_codec;

FileHeader header_of(const vips::VImage& header) {
    return FileHeader{codec::orientation_of(header),
                      static_cast<std::uint64_t>(VIPS_IMAGE_SIZEOF_IMAGE(header.get_image()))};
}

// The loaders that read from a descriptor as they go; BMP's reads its input whole first.
const char* source_loader_for(PhotoFormat format) {
    switch (format) {
        case PhotoFormat::Jpeg:
            return "jpegload_source";
        case PhotoFormat::Png:
            return "pngload_source";
        case PhotoFormat::Gif:
            return "gifload_source";
        case PhotoFormat::Tiff:
            return "tiffload_source";
        case PhotoFormat::WebP:
            return "webpload_source";
        case PhotoFormat::Heif:
            return "heifload_source";
        case PhotoFormat::Bmp:
            break;
    }
    return nullptr;
}

vips::VImage open_header(const std::filesystem::path& path) {
#ifdef _WIN32
    // libvips' own opening would keep the photo from being deleted or renamed meanwhile.
    struct Descriptor {
        int number;
        ~Descriptor() {
            if (number >= 0) _close(number);
        }
    } descriptor{open_read_descriptor(path)};
    if (descriptor.number < 0) throw vips::VError("cannot open the file");
    // The source keeps a copy of the descriptor.
    const vips::VSource source = vips::VSource::new_from_descriptor(descriptor.number);
    return vips::VImage::new_from_source(
        source, "", vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
#else
    return vips::VImage::new_from_file(
        path_text(path).c_str(), vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
#endif
}

}  // namespace

std::optional<FileHeader> read_file_header(std::FILE* file, PhotoFormat format) {
    const char* loader = source_loader_for(format);
    if (!loader || !codec::vips_available() || vips_type_find("VipsOperation", loader) == 0) {
        return std::nullopt;
    }
    try {
        // The source reads through a duplicate of the descriptor, from where it stands; the
        // pixels stay undecoded.
        std::rewind(file);
#ifdef _WIN32
        const int descriptor = _fileno(file);
#else
        const int descriptor = fileno(file);
#endif
        const vips::VSource source = vips::VSource::new_from_descriptor(descriptor);
        vips::VImage header;
        vips::VImage::call(loader, vips::VImage::option()
                                       ->set("source", source)
                                       ->set("access", VIPS_ACCESS_SEQUENTIAL)
                                       ->set("out", &header));
        return header_of(header);
    } catch (const vips::VError&) {
        vips_error_clear();
        return std::nullopt;
    }
}

std::optional<FileHeader> read_file_header(const std::filesystem::path& path) {
    if (!codec::vips_available()) return std::nullopt;
    try {
        // Opening from the file reads the header only; pixels stay undecoded.
        return header_of(open_header(path));
    } catch (const vips::VError&) {
        vips_error_clear();
        return std::nullopt;
    }
}

}  // namespace lumora
