#include "core/photo/upload_fit.h"

#include "core/photo/size_keys.h"

namespace lumora {

namespace uploader {
const std::map<std::string, long long, std::less<>> QUALITY_LIMIT_BYTES = {
    {"1mb", 1048576}, {"2mb", 2097152}, {"3mb", 3145728}};
}  // namespace uploader

std::optional<long long> upload_limit_for(std::string_view photo_quality) {
    return limit_in(uploader::QUALITY_LIMIT_BYTES, photo_quality);
}

PhotoBytes resize_if_needed(const std::string& data, std::string_view photo_quality) {
    PhotoBytes oriented = apply_exif_orientation(data);
    std::optional<long long> limit = upload_limit_for(photo_quality);
    if (!oriented.is_new()) return fit_to_limit(data, limit);
    const std::string& upright = oriented.or_input(data);
    PhotoBytes fitted = fit_to_limit(upright, limit);
    return fitted.is_new() ? std::move(fitted) : std::move(oriented);
}

}  // namespace lumora
