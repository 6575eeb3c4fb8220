#pragma once

// The fitting ladder over one decoded photo. Internal to src/core/photo; the benchmark uses
// it to compare the guided search with the literal walk.

#include <array>
#include <optional>
#include <string>

#include <vips/vips8>

namespace lumora::fit_ladder {

inline constexpr std::array<int, 5> QUALITY_STEPS = {88, 82, 75, 68, 60};
inline constexpr int RESAMPLE_QUALITY = 75;
inline constexpr int LAST_RESORT_QUALITY = 60;
inline constexpr int RESAMPLE_STEP_COUNT = 6;
inline constexpr int FIRST_RESAMPLE_STEP = 5;
inline constexpr int LAST_RESORT_STEP = 11;

struct Size {
    int width = 0;
    int height = 0;
};

// The six resample sizes of a width x height photo: factors 0.85, 0.85², ... formed by
// repeated double-precision multiplication, each product truncated, never below 1 x 1.
std::array<Size, RESAMPLE_STEP_COUNT> resample_sizes(int width, int height);

struct Choice {
    int step = -1;
    std::string bytes;
};

// Walks steps 0, 1, 2, ... and takes the first encoding within max_bytes.
Choice choose_literally(const vips::VImage& full, long long max_bytes);

// Estimates which step fits first, then confirms it and the step before it with real encodings,
// moving up or down until both agree; same answer as the literal walk.
Choice choose_guided(const vips::VImage& full, long long max_bytes);

}  // namespace lumora::fit_ladder
