#pragma once

#include <optional>
#include <vector>

#include "core/common/run_progress.h"

namespace lumora {

// Where a run stood at one moment.
struct ProgressSample {
    double elapsed_seconds = 0;
    long long photos_done = 0;
    long long bytes_sent = 0;
};

// How many of the latest samples a run keeps for estimate_rate.
inline constexpr std::size_t RATE_WINDOW_SAMPLES = 8;

// Rate and time left from the latest samples (oldest first), smoothed over their span. Unknown
// until the samples cover at least two photos and one second. Time left comes from the bytes
// still to send when they are known, from the photos left otherwise; 0 when nothing is left.
RateEstimate estimate_rate(const std::vector<ProgressSample>& recent, long long photos_left,
                           std::optional<long long> bytes_left);

}  // namespace lumora
