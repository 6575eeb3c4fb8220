#include "core/common/errors.h"
#include "core/photo/photo_fit.h"
#include "core/photo/pixel_block.h"
#include "core/photo/upright_decode.h"
#include "core/photo/vips_codec.h"

namespace lumora {
namespace {

// The upright photo as a new JPEG at quality 95 with optimised Huffman coding. That coding
// makes the encoder hold the whole picture as coefficients, so the decoded rows are given
// back as it passes them (when they can be read only once).
std::string encode_upright(const std::string& data, int orientation, bool give_back_rows) {
    namespace codec = photo_codec;
    vips::VImage upright = codec::decode_upright(data, orientation);
    if (give_back_rows) upright = pixel_block::read_once(upright);
    return std::move(
        *codec::encode_jpeg(codec::to_rgb(upright), {.quality = 95, .optimize_coding = true}));
}

}  // namespace

PhotoBytes _apply_exif_orientation(const std::string& data) {
    namespace codec = photo_codec;
    if (!codec::vips_available()) return PhotoBytes::unchanged();
    try {
        // The header alone tells the orientation; pixels are decoded only when they must turn.
        int orientation = codec::orientation_of(codec::open_image(data));
        if (orientation < 2 || orientation > 8) return PhotoBytes::unchanged();
        try {
            return PhotoBytes::fresh(encode_upright(data, orientation, true));
        } catch (const Failure&) {
            // Rows asked for twice (never by the JPEG encoder as it is): hold them all instead.
            vips_error_clear();
            return PhotoBytes::fresh(encode_upright(data, orientation, false));
        }
    } catch (const std::exception&) {
        // Orientation is a courtesy: a photo that cannot be turned travels as it is.
        vips_error_clear();
        return PhotoBytes::unchanged();
    }
}

}  // namespace lumora
