#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/photo/photo_fit.h"

namespace lumora {

namespace uploader {
// Upload side: byte limit per photo quality key ("original" has none).
extern const std::map<std::string, long long, std::less<>> QUALITY_LIMIT_BYTES;
}  // namespace uploader

// The limit of a key (trimmed, lower case); absent means no limit.
std::optional<long long> upload_limit_for(std::string_view photo_quality);

// Orients, then fits under the key's limit. The result is new exactly when either step made
// new bytes.
PhotoBytes resize_if_needed(const std::string& data, std::string_view photo_quality);

}  // namespace lumora
