/*
 * Turns a still WebP into an image whose samples libwebp writes straight into the pixel block. The
 * container and its features are checked first, then a block of the right size is made and filled,
 * and last the embedded colour profile is copied onto the image, because libwebp's RGB decoders
 * give samples only. decode_to_memory then converts the colours through that profile.
 */
#include "core/photo/webp_decode.h"

#include <cstdint>

#include <webp/decode.h>

#include "core/common/errors.h"
#include "core/photo/pixel_block.h"

namespace lumora::photo_codec {
namespace {

// The colour profile of an extended WebP: its "ICCP" chunk, which comes before the picture.
void attach_colour_profile(const std::string& data, const vips::VImage& image) {
    for (std::size_t at = 12; at + 8 <= data.size();) {
        const auto* length_bytes = reinterpret_cast<const unsigned char*>(data.data() + at + 4);
        const std::size_t length = length_bytes[0] | (length_bytes[1] << 8) |
                                   (length_bytes[2] << 16) |
                                   (static_cast<std::size_t>(length_bytes[3]) << 24);
        // A length running past the end stops the walk and leaves the image without a profile. The
        // loop condition keeps at + 8 within the data, so the subtraction cannot wrap.
        if (length > data.size() - at - 8) return;
        if (data.compare(at, 4, "ICCP") == 0) {
            vips_image_set_blob_copy(image.get_image(), VIPS_META_ICC_NAME, data.data() + at + 8,
                                     length);
            return;
        }
        if (data.compare(at, 4, "VP8 ") == 0 || data.compare(at, 4, "VP8L") == 0) return;
        // Chunks are padded to an even length: one at 12 holding 5 bytes puts the next at 12 + 8 +
        // 5 + 1 = 26.
        at += 8 + length + (length & 1);
    }
}

}  // namespace

std::optional<vips::VImage> decode_plain_webp(const std::string& data) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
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
    int stride = features.width * bands;
    uint8_t* done = features.has_alpha
                        ? WebPDecodeRGBAInto(bytes, data.size(), pixels, size, stride)
                        : WebPDecodeRGBInto(bytes, data.size(), pixels, size, stride);
    // The features were readable, so this throws; nullopt would send the same bytes to the general
    // loader.
    if (!done) throw Failure("The WebP picture is damaged or incomplete.");
    attach_colour_profile(data, image);
    return image;
}

}  // namespace lumora::photo_codec
