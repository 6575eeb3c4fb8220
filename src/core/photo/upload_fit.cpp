/*
 * Turns a photo upright first, so that the byte limit applies to the turned bytes.
 */
#include "core/photo/upload_fit.h"

namespace lumora {

PhotoBytes resize_if_needed(const PhotoInput& input, const SizeLimit& quality) {
    PhotoBytes oriented = apply_exif_orientation(input);
    const std::optional<long long> limit =
        quality.bytes > 0 ? std::optional<long long>(quality.bytes) : std::nullopt;
    if (!oriented.is_new()) return fit_to_limit(input, limit);
    std::string upright = oriented.take_or({});
    PhotoBytes fitted = fit_to_limit(upright, limit);
    // Even when fitting makes nothing new, the turned bytes differ from the input and must be
    // returned.
    return fitted.is_new() ? std::move(fitted) : PhotoBytes::fresh(std::move(upright));
}

}  // namespace lumora
