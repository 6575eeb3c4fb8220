/*
 * Writes speeds as short text, in MB/s or, below 0.1 MB/s, in KB/s. Measured rates keep one fixed
 * decimal; set limits drop the zeros they don't need.
 */
#include "core/upload/rate_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace lumora {
namespace {

constexpr double BYTES_PER_SHOWN_KB = 1024.0;
constexpr double BYTES_PER_SHOWN_MB = 1048576.0;
constexpr double LEAST_MB_SHOWN = 0.1;

std::string kilobytes_per_second(double bytes_per_second) {
    // 300 bytes a second would round to 0 KB, so the result is raised to 1.
    const double kilobytes = std::max(1.0, std::round(bytes_per_second / BYTES_PER_SHOWN_KB));
    char text[64];
    std::snprintf(text, sizeof text, "%.0f KB/s", kilobytes);
    return text;
}

}  // namespace

std::string rate_text(double bytes_per_second) {
    // The border is 104,857.6 bytes a second: 100,000 read "98 KB/s".
    if (bytes_per_second < LEAST_MB_SHOWN * BYTES_PER_SHOWN_MB) {
        return kilobytes_per_second(bytes_per_second);
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.1f MB/s", bytes_per_second / BYTES_PER_SHOWN_MB);
    return text;
}

std::string speed_limit_text(double bytes_per_second) {
    const double megabytes = bytes_per_second / BYTES_PER_SHOWN_MB;
    if (megabytes < LEAST_MB_SHOWN) {
        return kilobytes_per_second(bytes_per_second);
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", megabytes);
    std::string shown = text;
    // "2.00" reads "2", "1.50" reads "1.5".
    while (shown.back() == '0') shown.pop_back();
    if (shown.back() == '.') shown.pop_back();
    return shown + " MB/s";
}

}  // namespace lumora
