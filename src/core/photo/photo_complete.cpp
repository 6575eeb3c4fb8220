/*
 * Finds out where a photo ends and throws unless its bytes reach that point. The entry points take
 * a path, an open source or a memory view, bring it to one kind of byte source and share the same
 * check, which limits the size, names the format from the leading bytes and hands over to that
 * format's own end finder.
 */
#include "core/photo/photo_complete.h"

#include <string>

#include "core/common/errors.h"
#include "core/photo/byte_source.h"
#include "core/photo/image_header.h"
#include "core/photo/image_signature.h"
#include "core/photo/photo_end.h"

namespace lumora {
namespace {

// Enough for the header check to name the format; the ends are looked for in the bytes.
constexpr std::size_t LEADING_BYTES = 64 << 10;

PhotoEnd end_of(PhotoFormat format, ByteSource& bytes, std::uint64_t& read_to) {
    // With no default label, a compiler can warn when a format is added without its end finder;
    // the return below serves values outside the list.
    switch (format) {
        case PhotoFormat::Jpeg:
            return jpeg_end(bytes, read_to);
        case PhotoFormat::Png:
            return png_end(bytes, read_to);
        case PhotoFormat::Gif:
            return gif_end(bytes, read_to);
        case PhotoFormat::Bmp:
            return bmp_end(bytes, read_to);
        case PhotoFormat::Tiff:
            return tiff_end(bytes, read_to);
        case PhotoFormat::WebP:
            return webp_end(bytes, read_to);
        case PhotoFormat::Heif:
            return heif_end(bytes, read_to);
    }
    return PhotoEnd::Damaged;
}

std::uint64_t check_complete(ByteSource& bytes) {
    // A file of exactly the limit still passes; this comes before any byte is asked for.
    if (bytes.size() > PHOTO_FILE_LIMIT_BYTES) throw Failure(PHOTO_TOO_LARGE);
    const std::string leading(bytes.read(0, LEADING_BYTES));
    const HeaderVerdict verdict = check_image_header(leading);
    std::optional<PhotoFormat> format = verdict.format;
    // The header check wants a HEIF file's whole "ftyp" box; a file cut inside it still begins
    // like one.
    if (!format && has_photo_signature(leading)) format = PhotoFormat::Heif;
    if (!format) throw Failure(verdict.problem);
    // Starts at the full size, which is what the caller gets if an end finder leaves it alone.
    std::uint64_t read_to = bytes.size();
    switch (end_of(*format, bytes, read_to)) {
        case PhotoEnd::Whole:
            return read_to;
        case PhotoEnd::EndsEarly:
            throw Failure(PHOTO_ENDS_EARLY);
        case PhotoEnd::Damaged:
            throw Failure(DAMAGED_HEADER_MESSAGE);
    }
    return read_to;
}

}  // namespace

std::uint64_t check_photo_complete(const std::filesystem::path& file) {
    BytesInFile bytes(file);
    return check_complete(bytes);
}

std::uint64_t check_photo_complete(ByteSource& bytes) {
    return check_complete(bytes);
}

std::uint64_t check_photo_complete(std::string_view bytes) {
    BytesInMemory in_memory(bytes);
    return check_complete(in_memory);
}

}  // namespace lumora
