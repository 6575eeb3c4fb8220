#include "core/photo/upload_fit.h"

namespace lumora {

PhotoBytes resize_if_needed(const std::string& data, std::string_view photo_quality) {
    PhotoBytes oriented = apply_exif_orientation(data);
    std::optional<long long> limit = upload_limit_for(photo_quality);
    if (!oriented.is_new()) return fit_to_limit(data, limit);
    const std::string& upright = oriented.or_input(data);
    PhotoBytes fitted = fit_to_limit(upright, limit);
    return fitted.is_new() ? std::move(fitted) : std::move(oriented);
}

}  // namespace lumora
