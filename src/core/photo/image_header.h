#pragma once

// What a photo's leading bytes say before anything is decoded: which of the formats the tool
// reads it is, whatever the file is called, and whether its picture is small enough to decode.
// A pure function of the bytes, so that it can be checked against any input.

#include <optional>
#include <string>
#include <string_view>

namespace lumora {

// The formats of the collected file names, each decoded by its own loader.
enum class PhotoFormat { Jpeg, Png, Gif, Bmp, Tiff, WebP, Heif };

// The most pixels a photo may have to be decoded. The largest camera sensors hold about 150
// million pixels, and an 8-bit colour picture of this size takes about 512 MiB decoded; every
// upload worker may hold one. It is also the threshold at which a widely used imaging library
// refuses images as decompression bombs (twice 2^30 / 4 / 3).
inline constexpr long long MAX_PHOTO_PIXELS = 178956970;

inline constexpr const char* NOT_A_PHOTO_MESSAGE =
    "The file is not a photo in a format this tool reads (JPEG, PNG, WebP, TIFF, HEIC, GIF or "
    "BMP).";
inline constexpr const char* DAMAGED_HEADER_MESSAGE =
    "The photo's header is damaged or incomplete.";

struct HeaderVerdict {
    std::optional<PhotoFormat> format;  // absent: no format the tool reads
    long long width = 0;                // as the header states; 0 when it was not found
    long long height = 0;
    std::string problem;  // why the photo must not be decoded; empty when it may be

    bool decodable() const { return problem.empty(); }
};

// Reads the format's signature and the picture's size from its header; never reads outside
// `bytes` and decodes no pixel.
HeaderVerdict check_image_header(std::string_view bytes);

// The failure message for a picture of width x height that exceeds MAX_PHOTO_PIXELS.
std::string too_many_pixels_message(long long width, long long height);

}  // namespace lumora
