#pragma once

// The photo size keys: one row per key, and every view of them derived from these rows.
// Adding a key is one row here plus the texts that name it.

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lumora {

struct SizeLimit {
    const char* key;    // as the service and the command line spell it
    const char* label;  // as people read it
    long long bytes;    // 0: no limit
    bool for_uploads;
    bool for_compression;
};

inline constexpr SizeLimit SIZE_LIMITS[] = {
    {"original", "original size", 0, true, false}, {"1mb", "1 MB", 1048576, true, true},
    {"2mb", "2 MB", 2097152, true, true},          {"3mb", "3 MB", 3145728, true, true},
    {"4mb", "4 MB", 4194304, false, true},         {"5mb", "5 MB", 5242880, false, true},
};

namespace detail {
template <bool SizeLimit::*side>
constexpr auto rows_for() {
    constexpr auto count =
        std::ranges::count_if(SIZE_LIMITS, [](const SizeLimit& row) { return row.*side; });
    std::array<SizeLimit, count> rows{};
    std::ranges::copy_if(SIZE_LIMITS, rows.begin(), [](const SizeLimit& row) { return row.*side; });
    return rows;
}
}  // namespace detail

// The compression tool's choices, in order; "2 MB" is the default.
inline constexpr auto QUALITY_CHOICES = detail::rows_for<&SizeLimit::for_compression>();
// The keys an event may carry for uploads, in order.
inline constexpr auto UPLOAD_QUALITIES = detail::rows_for<&SizeLimit::for_uploads>();

// A key as written by people or the service: trimmed, folded to lower case.
std::string normalize_size_key(std::string_view key);

// The row of a key exactly as written; none for keys the table does not know.
const SizeLimit* size_limit_row(std::string_view key);
// The row of a key exactly as written when uploads allow it; otherwise none.
const SizeLimit* upload_quality(std::string_view key);

// The byte limit of a key on each side; absent means no limit (unknown keys included).
std::optional<long long> upload_limit_for(std::string_view key);
std::optional<long long> compress_limit_for(std::string_view key);

}  // namespace lumora
