/*
 * Maps a file name to a media type by searching a small fixed table for its extension.
 */
#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <string_view>
#include <utility>

#include "core/common/ascii_case.h"
#include "core/common/path_text.h"
#include "core/upload/upload_file.h"

namespace lumora {

namespace {

// Registered media types of the image extensions the tool collects.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> MEDIA_TYPES = {{
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".png", "image/png"},
    {".gif", "image/gif"},
    {".bmp", "image/bmp"},
    {".tif", "image/tiff"},
    {".tiff", "image/tiff"},
    {".webp", "image/webp"},
    {".heic", "image/heic"},
}};

}  // namespace

// The extension keeps its dot and is lowered first, so "A.JPG" matches ".jpg". A name without an
// extension, or with only a leading dot as in ".jpg", falls through to the general binary type.
std::string guess_media_type(const std::filesystem::path& name) {
    const std::string extension = ascii_lower(path_shown(name.extension()));
    for (const auto& [known, type] : MEDIA_TYPES) {
        if (extension == known) return std::string(type);
    }
    return "application/octet-stream";
}

}  // namespace lumora
