/*
 * Brings a photo under a byte limit by decoding it once and letting the fitting ladder choose the
 * encoding, while a photo already within the limit is returned without decoding.
 */
#include "core/photo/photo_fit.h"

#include "core/common/errors.h"
#include "core/photo/fit_ladder.h"
#include "core/photo/memory_failure.h"
#include "core/photo/vips_codec.h"

namespace lumora {
PhotoBytes fit_to_limit(const PhotoInput& input, std::optional<long long> max_bytes) {
    if (!max_bytes || static_cast<long long>(input.size()) <= *max_bytes) {
        return PhotoBytes::unchanged();
    }
    // Without libvips even a photo over the limit comes back unchanged, so that result is no proof
    // of fitting.
    if (!photo_codec::vips_available()) return PhotoBytes::unchanged();
    try {
        vips::VImage full = photo_codec::to_jpeg_model(photo_codec::decode_to_memory(input));
        fit_ladder::Choice choice = fit_ladder::choose_guided(full, *max_bytes);
        return PhotoBytes::fitted(std::move(choice.bytes), choice.step);
    } catch (const vips::VError& error) {
        photo_codec::throw_as_failure(error, "The photo could not be fitted under the size limit");
    } catch (const std::bad_alloc&) {
        throw PhotoMemoryFailure();
    }
}

}  // namespace lumora
