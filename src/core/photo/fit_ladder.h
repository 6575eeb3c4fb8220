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
    int encodings = 0;         // of whole steps, those cut short at the limit included
    int sample_encodings = 0;  // of the few bands an estimate encodes
};

// Walks steps 0, 1, 2, ... and takes the first encoding within max_bytes.
Choice choose_literally(const vips::VImage& full, long long max_bytes);

// The literal walk's answer without encoding the steps too large by far: the walk starts at the
// first step whose estimate from a few bands of its picture is within SKIP_MARGIN of the limit,
// goes on up as the literal walk does, and when that first step fits, confirms with real
// encodings that the step before it (and for a resample step, the last full-size step) does not.
// Never more encodings of whole steps than the literal walk while no estimate is off by more
// than the margin; the same answer whatever the estimates say, as sizes fall from step to step
// within the quality steps and within the resample steps.
Choice choose_guided(const vips::VImage& full, long long max_bytes);

// A step is passed by only when its estimate is this far over the limit. The answer never
// depends on it, only the encodings tried in vain: above the estimate's worst overshoot of a
// step's real size on the corpus (1.056x, bench/photo_fit_bench), so that the walk seldom starts
// past the step that fits, and close to it, so that it seldom starts two steps early.
inline constexpr double SKIP_MARGIN = 1.10;

// The estimated size of a step's encoding from a few bands of its picture.
long long estimated_size(const vips::VImage& full, int step);

}  // namespace lumora::fit_ladder
