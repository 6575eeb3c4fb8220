#pragma once

// Real image files for tests, made with libvips (the same library the photo engine uses).
//
// Every generated photo has a marked corner: the top-left quarter-by-quarter block of the
// stored pixels is red (255, 0, 0); the rest is a smooth blue-green gradient (blue high, red
// low). After an orientation transform the red block shows where the stored top-left corner went.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/temp_folder.h"  // write_file, read_file, TempFolder

namespace lumora::testing {

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
};

// A JPEG of width x height with the marked corner. orientation 1..8 writes an EXIF block with
// that Orientation tag; 0 writes no EXIF block at all.
std::string make_jpeg(int width, int height, int orientation = 1, int quality = 90);

// A PNG with the marked corner; with alpha, a fourth band that is half transparent.
std::string make_png(int width, int height, bool alpha = false);

// A JPEG of random noise: hard to compress, so it is large for its pixel count
// (about 1.5 to 3 bytes per pixel at quality 95). Use it for files above a byte limit.
// orientation as for make_jpeg, but 0 (no EXIF block) by default.
std::string make_noise_jpeg(int width, int height, int quality = 95, int orientation = 0);

// A noise photo of at least min_bytes bytes (roughly 4:3).
std::string make_noise_jpeg_of_at_least(long long min_bytes, int quality = 95);

// Why this build can neither make nor read photos of a collected format (named by its
// extension), or nothing when it can: the Windows build's image library has no HEIC codec and
// no BMP loader. Tests leave such formats out and say so.
std::optional<std::string> format_unavailable(std::string_view extension);

// For a test that walks every format: true, after printing the reason, when this build cannot
// make or read the format.
bool left_out_here(std::string_view extension);

// The marked picture in one of the collected formats, named by its extension in lower case:
// ".bmp", ".gif", ".jpg", ".jpeg", ".png", ".tif", ".tiff", ".heic", ".webp".
std::string make_image(std::string_view extension, int width, int height);

// Colour models that need care: grey with alpha, a palette PNG (8-bit colour map),
// 16-bit grey and 16-bit RGB PNGs. All carry noise, so they are large.
std::string make_grey_alpha_png(int width, int height);
std::string make_palette_png(int width, int height);
std::string make_grey16_png(int width, int height);
std::string make_rgb16_png(int width, int height);

// Hostile files: a real small PNG or JPEG whose header claims width x height (nothing else of
// the file changes, so the claim is all a decoder could go by).
std::string make_png_claiming(std::uint32_t width, std::uint32_t height);
std::string make_jpeg_claiming(std::uint16_t width, std::uint16_t height);

// A CMYK JPEG (as a press or a scanner writes them) of flat, strong inks, carrying its own
// colour profile: a pale press whose inks give half the strength the library's generic CMYK
// profile assumes. orientation as for make_jpeg.
std::string make_cmyk_jpeg(int width, int height, int orientation);

// What a decoder sees in the bytes (throws std::runtime_error when they do not decode).
struct ImageInfo {
    int width = 0;
    int height = 0;
    int bands = 0;
    std::string loader;     // e.g. "jpegload_buffer"
    int orientation = 0;    // 0 when there is no Orientation tag
    bool has_exif = false;  // an EXIF block is present
    bool is_jpeg = false;   // starts with the JPEG SOI marker
};
ImageInfo probe_image(const std::string& bytes);

// The decoded colour at (x, y), converted to 8-bit sRGB.
Rgb pixel_at(const std::string& bytes, int x, int y);

// Whether two colours are within `tolerance` on every channel.
bool near(const Rgb& a, const Rgb& b, int tolerance = 40);

}  // namespace lumora::testing
