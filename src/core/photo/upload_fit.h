#pragma once

#include <string>
#include <string_view>

#include "core/common/size_limits.h"
#include "core/photo/photo_fit.h"

namespace lumora {

// Orients, then fits under the event quality's upload limit. The result is new exactly when either
// step made new bytes.
PhotoBytes resize_if_needed(const PhotoInput& input, const SizeLimit& quality);

}  // namespace lumora
