/*
 * Decodes a still WebP picture from memory into an image whose pixels libwebp fills in place.
 * Checks of the container and its header come first and give nullopt, while a failure in the pixel
 * decoding itself throws.
 */
#include "core/photo/webp_decode.h"

#include <cstdint>

#include <webp/decode.h>

#include "core/common/errors.h"
#include "core/photo/pixel_block.h"

namespace lumora::photo_codec {

std::optional<vips::VImage> decode_plain_webp(const std::string& data) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
    // The size test stands first because the signature spans 12 bytes: "RIFF", a 4-byte length,
    // "WEBP".
    if (data.size() < 12 || data.compare(0, 4, "RIFF") != 0 || data.compare(8, 4, "WEBP") != 0) {
        return std::nullopt;
    }
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes, data.size(), &features) != VP8_STATUS_OK || features.has_animation ||
        features.width <= 0 || features.height <= 0) {
        return std::nullopt;
    }
    int bands = features.has_alpha ? 4 : 3;
    vips::VImage image = pixel_block::new_image(features.width, features.height, bands,
                                                VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_sRGB);
    uint8_t* pixels = static_cast<uint8_t*>(VIPS_IMAGE_ADDR(image.get_image(), 0, 0));
    size_t size = VIPS_IMAGE_SIZEOF_IMAGE(image.get_image());
    // Bytes per row, without padding: a picture 100 pixels wide takes 400 with alpha and 300
    // without.
    int stride = features.width * bands;
    uint8_t* done = features.has_alpha
                        ? WebPDecodeRGBAInto(bytes, data.size(), pixels, size, stride)
                        : WebPDecodeRGBInto(bytes, data.size(), pixels, size, stride);
    if (!done) throw Failure("The WebP picture is damaged or incomplete.");
    return image;
}

}  // namespace lumora::photo_codec
