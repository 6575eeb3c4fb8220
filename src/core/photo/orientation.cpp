#include "core/common/errors.h"
#include "core/photo/memory_failure.h"
#include "core/photo/photo_fit.h"
#include "core/photo/pixel_block.h"
#include "core/photo/upright_decode.h"
#include "core/photo/vips_codec.h"

namespace lumora {

PhotoBytes apply_exif_orientation(const PhotoInput& input) {
    namespace codec = photo_codec;
    if (!codec::vips_available()) return PhotoBytes::unchanged();
    try {
        // The header alone tells the orientation; pixels are decoded only when they must turn.
        int orientation = codec::photo_orientation(input);
        if (orientation < 2 || orientation > 8) return PhotoBytes::unchanged();
        // Quality 95 with optimised Huffman coding makes the encoder hold the whole picture as
        // coefficients, so the upright rows are given back as it reads them.
        vips::VImage upright = pixel_block::read_once(codec::decode_upright(input, orientation));
        return PhotoBytes::fresh(std::move(
            *codec::encode_jpeg(codec::to_rgb(upright), {.quality = 95, .optimize_coding = true})));
    } catch (const PhotoMemoryFailure&) {
        throw;  // the photo would be sent lying on its side
    } catch (const std::bad_alloc&) {
        throw PhotoMemoryFailure();
    } catch (const std::exception&) {
        // Orientation is a courtesy: a photo that cannot be turned travels as it is.
        vips_error_clear();
        return PhotoBytes::unchanged();
    }
}

}  // namespace lumora
