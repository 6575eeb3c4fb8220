/*
 * Folds the key asked for before searching, so " Full " finds an entry stored as "full".
 */
#include "core/photo/size_keys.h"

#include <cctype>

namespace lumora {

std::string normalize_size_key(std::string_view key) {
    // Bytes above 127 can be negative as char, which isspace must not be given.
    auto is_space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!key.empty() && is_space(key.front())) key.remove_prefix(1);
    while (!key.empty() && is_space(key.back())) key.remove_suffix(1);
    std::string folded(key);
    for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folded;
}

std::optional<long long> limit_in(const std::map<std::string, long long, std::less<>>& table,
                                  std::string_view key) {
    // Table keys are compared as stored: an entry with capitals or outer spaces is never found.
    auto found = table.find(normalize_size_key(key));
    if (found == table.end()) return std::nullopt;
    return found->second;
}

}  // namespace lumora
