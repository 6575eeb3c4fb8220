/*
 * Averages over the span between the oldest and the newest sample, then derives the time left from
 * the rate it found. A figure that the samples cannot support stays absent.
 */
#include "core/upload/rate_estimate.h"

namespace lumora {
namespace {

constexpr long long MIN_PHOTOS = 2;
constexpr double MIN_SPAN_SECONDS = 1.0;

}  // namespace

RateEstimate estimate_rate(const std::vector<ProgressSample>& recent, long long photos_left,
                           std::optional<long long> bytes_left) {
    RateEstimate estimate;
    if (recent.size() < 2) return estimate;
    const ProgressSample& first = recent.front();
    const ProgressSample& last = recent.back();
    const double span = last.elapsed_seconds - first.elapsed_seconds;
    // Also keeps the divisions below away from a span of zero.
    if (span < MIN_SPAN_SECONDS) return estimate;

    // Bytes tell the rate from the first second on, while the first photo is still under way.
    const long long bytes = last.bytes_sent - first.bytes_sent;
    // Without new bytes the rate stays absent instead of 0, so the time left is never divided by
    // zero.
    if (bytes > 0) estimate.bytes_per_second = static_cast<double>(bytes) / span;
    const long long photos = last.photos_done - first.photos_done;
    if (photos >= MIN_PHOTOS) estimate.photos_per_second = static_cast<double>(photos) / span;
    if (!estimate.bytes_per_second && !estimate.photos_per_second) return estimate;

    // Reached only once a rate is known, so even the 0 waits for that.
    if (photos_left <= 0) {
        estimate.seconds_left = 0.0;
    } else if (bytes_left && estimate.bytes_per_second) {
        // 6,000,000 bytes left at 1,500,000 a second give 4 s.
        estimate.seconds_left = static_cast<double>(*bytes_left) / *estimate.bytes_per_second;
    } else if (estimate.photos_per_second) {
        estimate.seconds_left = static_cast<double>(photos_left) / *estimate.photos_per_second;
    }
    return estimate;
}

}  // namespace lumora
