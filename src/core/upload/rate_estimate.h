#pragma once

#include <optional>
#include <vector>

#include "core/common/run_progress.h"

namespace lumora {

// Where a run stood at one moment.
struct ProgressSample {
    double elapsed_seconds = 0;
    long long photos_done = 0;
    long long bytes_sent = 0;  // that went out, of photos under way too
};

// How many of the latest samples a run keeps for estimate_rate.
inline constexpr std::size_t RATE_WINDOW_SAMPLES = 8;

// Rate and time left from the latest samples (oldest first), smoothed over their span; nothing
// until they cover one second. The byte rate counts the bytes that went out, those of photos
// still under way too; the photo rate needs two photos done. Time left comes from the bytes still
// to send when they and the byte rate are known, from the photos left otherwise; 0 when nothing
// is left.
RateEstimate estimate_rate(const std::vector<ProgressSample>& recent, long long photos_left,
                           std::optional<long long> bytes_left);

}  // namespace lumora
