#pragma once

// Looking a size key up in a limits table: trimmed, folded to lower case; absent means no limit.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace lumora {

std::string normalize_size_key(std::string_view key);

std::optional<long long> limit_in(const std::map<std::string, long long, std::less<>>& table,
                                  std::string_view key);

}  // namespace lumora
