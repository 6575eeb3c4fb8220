/*
 * Looks size keys up in the fixed table and answers with a row or a byte limit. The limit
 * functions normalize the key first, so " 2MB " finds 2097152, while the row functions compare it
 * exactly.
 */
#include "core/common/size_limits.h"

#include <cctype>
#include <cstring>

#include "core/common/ascii_case.h"

namespace lumora {
namespace {

std::optional<long long> limit_of(const SizeLimit* row) {
    // A missing row and a limit of 0 both come out as absent, so callers cannot tell them apart.
    if (row == nullptr || row->bytes == 0) return std::nullopt;
    return row->bytes;
}

}  // namespace

std::string normalize_size_key(std::string_view key) {
    auto is_space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!key.empty() && is_space(key.front())) key.remove_prefix(1);
    while (!key.empty() && is_space(key.back())) key.remove_suffix(1);
    return ascii_lower(key);
}

const SizeLimit* size_limit_row(std::string_view key) {
    for (const SizeLimit& row : SIZE_LIMITS) {
        if (key == row.key) return &row;
    }
    return nullptr;
}

const SizeLimit* upload_quality(std::string_view key) {
    const SizeLimit* row = size_limit_row(key);
    return row != nullptr && row->for_uploads ? row : nullptr;
}

std::optional<long long> upload_limit_for(std::string_view key) {
    // The row pointer refers to the static table, so it outlives the temporary key.
    return limit_of(upload_quality(normalize_size_key(key)));
}

std::optional<long long> compress_limit_for(std::string_view key) {
    const SizeLimit* row = size_limit_row(normalize_size_key(key));
    return limit_of(row != nullptr && row->for_compression ? row : nullptr);
}

}  // namespace lumora
