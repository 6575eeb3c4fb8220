/*
 * Chains two steps that may each leave the photo unchanged, and returns the last new bytes.
 */
#include "core/photo/upload_fit.h"

namespace lumora {

PhotoBytes resize_if_needed(const std::string& data, const SizeLimit& quality) {
    PhotoBytes oriented = apply_exif_orientation(data);
    // Zero or a negative size becomes nullopt.
    const std::optional<long long> limit =
        quality.bytes > 0 ? std::optional<long long>(quality.bytes) : std::nullopt;
    if (!oriented.is_new()) return fit_to_limit(data, limit);
    const std::string& upright = oriented.or_input(data);
    PhotoBytes fitted = fit_to_limit(upright, limit);
    // Falling back to the input here would lose the turn.
    return fitted.is_new() ? std::move(fitted) : std::move(oriented);
}

}  // namespace lumora
