// The compression side of photo re-encoding: every photo becomes a JPEG, fitted under the
// chosen size.
#include "core/common/errors.h"
#include "core/photo/folder_compress.h"
#include "core/photo/memory_failure.h"
#include "core/photo/upright_decode.h"
#include "core/photo/vips_codec.h"

namespace lumora {

PhotoBytes resize_to_limit(const PhotoInput& input, std::string_view quality_key) {
    return fit_to_limit(input, compress_limit_for(quality_key));
}

PhotoBytes normalize_jpeg(const PhotoInput& input, std::string_view quality_key) {
    namespace codec = photo_codec;
    if (!codec::vips_available()) return PhotoBytes::unchanged();
    std::string normalized;
    try {
        // The source's EXIF block is not carried over, so its orientation is baked into the
        // pixels here; otherwise a portrait shot would come out lying on its side.
        int orientation = codec::photo_orientation(input);
        vips::VImage image = codec::to_jpeg_model(codec::decode_upright(input, orientation));
        normalized = std::move(*codec::encode_jpeg(image, {.quality = 88}));
    } catch (const PhotoMemoryFailure&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw PhotoMemoryFailure();
    } catch (const std::exception&) {
        // Bytes that do not decode: fitting decides (within the limit they pass, else fail).
        vips_error_clear();
        return resize_to_limit(input, quality_key);
    }
    try {
        PhotoBytes fitted = resize_to_limit(normalized, quality_key);
        return fitted.is_new() ? std::move(fitted) : PhotoBytes::fresh(std::move(normalized));
    } catch (const PhotoMemoryFailure&) {
        throw;
    } catch (const std::exception&) {
        vips_error_clear();
        return resize_to_limit(input, quality_key);
    }
}

}  // namespace lumora
