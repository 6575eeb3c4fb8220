#pragma once

// JPEG encoding straight from an image's rows, on the calling thread. Internal to
// src/core/photo.

#include <optional>
#include <string>

#include <vips/vips8>

namespace lumora::photo_codec {

struct JpegOptions {
    int quality = 88;
    bool optimize_coding = false;
};

// Encodes an 8-bit grey (1 band), RGB (3) or CMYK (4) image to a baseline JPEG with 4:2:0
// chroma and no metadata, pulling its rows top to bottom on this thread, each row once. With a
// cap, the encoding stops as soon as it grows past cap bytes and nullopt comes back (the image
// does not fit). Throws Failure when the pixels cannot be made or the encoder refuses them.
std::optional<std::string> encode_jpeg(const vips::VImage& image, const JpegOptions& options,
                                       std::optional<long long> cap = std::nullopt);

}  // namespace lumora::photo_codec
