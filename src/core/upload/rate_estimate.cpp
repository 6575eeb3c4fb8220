/*
 * Estimates speed and time left from the first and last of the recent samples; those between are
 * not read.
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
    // front() and back() need a sample, and a span needs two.
    if (recent.size() < 2) return estimate;
    const ProgressSample& first = recent.front();
    const ProgressSample& last = recent.back();
    const double span = last.elapsed_seconds - first.elapsed_seconds;
    const long long photos = last.photos_done - first.photos_done;
    // Also keeps both divisions below from dividing by zero.
    if (span < MIN_SPAN_SECONDS || photos < MIN_PHOTOS) return estimate;

    estimate.photos_per_second = static_cast<double>(photos) / span;
    const long long bytes = last.bytes_sent - first.bytes_sent;
    if (bytes > 0) estimate.bytes_per_second = static_cast<double>(bytes) / span;

    if (photos_left <= 0) {
        estimate.seconds_left = 0.0;
    } else if (bytes_left && estimate.bytes_per_second) {
        // With 30 MB left and 12 MB sent over 4 s, the rate is 3 MB/s and 10 s remain.
        estimate.seconds_left = static_cast<double>(*bytes_left) / *estimate.bytes_per_second;
    } else {
        estimate.seconds_left = static_cast<double>(photos_left) / *estimate.photos_per_second;
    }
    return estimate;
}

}  // namespace lumora
