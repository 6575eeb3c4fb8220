#include "core/photo/file_header.h"

#include <cstdio>

#include "core/common/file_bytes.h"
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

#ifdef _WIN32
// libvips keeps a C runtime of its own on Windows (UCRT; this program's is msvcrt), in which this
// program's descriptors mean nothing: it reads through this program's own stream instead.
gint64 read_from_stream(VipsSourceCustom*, void* buffer, gint64 length, void* file) {
    auto* stream = static_cast<std::FILE*>(file);
    const std::size_t got = std::fread(buffer, 1, static_cast<std::size_t>(length), stream);
    return got == 0 && std::ferror(stream) ? -1 : static_cast<gint64>(got);
}

gint64 seek_in_stream(VipsSourceCustom*, gint64 offset, int whence, void* file) {
    auto* stream = static_cast<std::FILE*>(file);
    if (_fseeki64(stream, offset, whence) != 0) return -1;
    return _ftelli64(stream);
}
#endif

// A source that reads the open file from where it stands.
vips::VSource source_of(std::FILE* file) {
#ifdef _WIN32
    VipsSourceCustom* custom = vips_source_custom_new();
    g_signal_connect(custom, "read", G_CALLBACK(read_from_stream), file);
    g_signal_connect(custom, "seek", G_CALLBACK(seek_in_stream), file);
    return vips::VSource(VIPS_SOURCE(custom), vips::STEAL);
#else
    return vips::VSource::new_from_descriptor(fileno(file));  // reads through a duplicate
#endif
}

vips::VImage open_header(const std::filesystem::path& path) {
#ifdef _WIN32
    // libvips' own opening would keep the photo from being deleted or renamed meanwhile.
    const OpenFile file(open_read_stream(path));
    if (!file) throw vips::VError("cannot open the file");
    return vips::VImage::new_from_source(
        source_of(file.get()), "", vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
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
        // The pixels stay undecoded.
        std::rewind(file);
        const vips::VSource source = source_of(file);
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
