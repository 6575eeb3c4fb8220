/*
 * Matches a file's leading bytes against fixed signatures, and for RIFF and ISO media files also
 * against the type name at offset 8.
 */
#include "core/photo/image_signature.h"

#include <array>

namespace lumora {
namespace {

// Input shorter than the prefix gives a shorter substr, which compares unequal.
bool starts_with(std::string_view bytes, std::string_view prefix) {
    return bytes.substr(0, prefix.size()) == prefix;
}

// ISO base media files (HEIC, HEIF) name their brand in the "ftyp" box at the start.
bool opens_with_heif_brand(std::string_view bytes) {
    static constexpr std::array<std::string_view, 8> BRANDS = {"heic", "heix", "hevc", "hevx",
                                                               "heim", "heis", "mif1", "msf1"};
    // The size test comes first because substr throws when its start lies past the end.
    if (bytes.size() < 12 || bytes.substr(4, 4) != "ftyp") return false;
    const std::string_view brand = bytes.substr(8, 4);
    for (std::string_view known : BRANDS) {
        if (brand == known) return true;
    }
    return false;
}

}  // namespace

bool has_photo_signature(std::string_view bytes) {
    using namespace std::string_view_literals;
    // The sv suffix keeps the zero byte in the TIFF marks: "II*\0" counts four bytes, where a
    // plain C string would stop after three.
    return starts_with(bytes, "\xFF\xD8\xFF"sv) ||       // JPEG
           starts_with(bytes, "\x89PNG\r\n\x1A\n"sv) ||  // PNG
           starts_with(bytes, "GIF87a"sv) || starts_with(bytes, "GIF89a"sv) ||
           (starts_with(bytes, "BM"sv) && bytes.size() >= 14) ||              // BMP
           starts_with(bytes, "II*\0"sv) || starts_with(bytes, "MM\0*"sv) ||  // TIFF
           (starts_with(bytes, "RIFF"sv) && bytes.size() >= 12 && bytes.substr(8, 4) == "WEBP") ||
           opens_with_heif_brand(bytes);
}

}  // namespace lumora
