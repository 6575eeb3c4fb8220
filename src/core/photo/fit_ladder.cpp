#include "core/photo/fit_ladder.h"

#include <algorithm>
#include <map>
#include <vector>

#include "core/photo/vips_codec.h"

namespace lumora::fit_ladder {
namespace {

using vips::VImage;
namespace codec = photo_codec;

// Photos smaller than this are cheap to walk literally; estimating would cost more than it saves.
constexpr long long GUIDE_MIN_PIXELS = 1'000'000;
// The estimate encodes a few full-width bands of each candidate image, 16 rows each
// (whole JPEG blocks), spread evenly over the height.
constexpr int SAMPLE_BANDS = 6;
constexpr int BAND_ROWS = 16;

// One step's image: the full-size photo, or its resample for steps 5 to 11.
class StepImages {
  public:
    explicit StepImages(const VImage& full) : full_(full) {
        sizes_ = resample_sizes(full.width(), full.height());
    }

    VImage image(int step) {
        if (step < FIRST_RESAMPLE_STEP) return full_;
        int index = std::min(step, LAST_RESORT_STEP - 1) - FIRST_RESAMPLE_STEP;
        // The resample stays lazy: the encoder pulls its pixels from the full-size image in
        // strips, so no second full image is ever held.
        return codec::resample_to(full_, sizes_[index].width, sizes_[index].height);
    }

    static int quality(int step) {
        if (step < FIRST_RESAMPLE_STEP) return QUALITY_STEPS[step];
        return step == LAST_RESORT_STEP ? LAST_RESORT_QUALITY : RESAMPLE_QUALITY;
    }

  private:
    VImage full_;
    std::array<Size, RESAMPLE_STEP_COUNT> sizes_;
};

// Real encodings, each remembered: the fitting bytes, or that the step does not fit.
class StepTrials {
  public:
    StepTrials(StepImages& images, long long max_bytes) : images_(images), max_bytes_(max_bytes) {}

    bool fits(int step) {
        if (step == LAST_RESORT_STEP) return true;
        auto found = results_.find(step);
        if (found != results_.end()) return found->second.has_value();
        // Capped: a step that does not fit is abandoned as soon as it outgrows the limit.
        auto bytes = codec::encode_jpeg(images_.image(step), {.quality = StepImages::quality(step)},
                                        max_bytes_);
        ++encodings_;
        bool fit = bytes.has_value();
        results_[step] = std::move(bytes);
        return fit;
    }

    Choice take(int step) {
        if (step == LAST_RESORT_STEP) {
            auto bytes = codec::encode_jpeg(images_.image(step), {.quality = LAST_RESORT_QUALITY});
            return {step, std::move(*bytes), encodings_ + 1, 0};
        }
        return {step, std::move(*results_[step]), encodings_, 0};
    }

  private:
    StepImages& images_;
    long long max_bytes_;
    std::map<int, std::optional<std::string>> results_;
    int encodings_ = 0;
};

// Estimated encoded size of a step from a few bands of its image.
long long estimate_size(StepImages& images, int step) {
    VImage image = images.image(step);
    int height = image.height();
    std::vector<VImage> bands;
    int stride = height / SAMPLE_BANDS;
    for (int band = 0; band < SAMPLE_BANDS; ++band) {
        int top = std::min(height - BAND_ROWS, band * stride + (stride - BAND_ROWS) / 2);
        top = std::max(0, top / 8 * 8);
        bands.push_back(image.crop(0, top, image.width(), BAND_ROWS));
    }
    VImage sample = VImage::arrayjoin(bands, VImage::option()->set("across", 1));
    auto bytes = codec::encode_jpeg(sample, {.quality = StepImages::quality(step)});
    // A JPEG's tables and headers cost about the same whatever the picture.
    constexpr long long HEADER = 620;
    long long body = std::max<long long>(0, static_cast<long long>(bytes->size()) - HEADER);
    double rows = static_cast<double>(SAMPLE_BANDS) * BAND_ROWS;
    return HEADER + static_cast<long long>(body * (height / rows));
}

// The first step whose estimate is within SKIP_MARGIN of the limit: the steps before it are too
// large by far to fit, and the walk starts here.
int first_within_reach(StepImages& images, long long max_bytes, int& sample_encodings) {
    const double reach = static_cast<double>(max_bytes) * SKIP_MARGIN;
    for (int step = 0; step < LAST_RESORT_STEP; ++step) {
        ++sample_encodings;
        if (static_cast<double>(estimate_size(images, step)) <= reach) return step;
    }
    return LAST_RESORT_STEP;
}

}  // namespace

std::array<Size, RESAMPLE_STEP_COUNT> resample_sizes(int width, int height) {
    std::array<Size, RESAMPLE_STEP_COUNT> sizes;
    double factor = 0.85;
    for (Size& size : sizes) {
        size.width = std::max(1, static_cast<int>(width * factor));
        size.height = std::max(1, static_cast<int>(height * factor));
        factor *= 0.85;
    }
    return sizes;
}

Choice choose_literally(const VImage& full, long long max_bytes) {
    StepImages images(full);
    StepTrials trials(images, max_bytes);
    for (int step = 0; step < LAST_RESORT_STEP; ++step) {
        if (trials.fits(step)) return trials.take(step);
    }
    return trials.take(LAST_RESORT_STEP);
}

Choice choose_guided(const VImage& full, long long max_bytes) {
    if (static_cast<long long>(full.width()) * full.height() < GUIDE_MIN_PIXELS ||
        full.height() < SAMPLE_BANDS * BAND_ROWS * 2) {
        return choose_literally(full, max_bytes);
    }
    StepImages images(full);
    StepTrials trials(images, max_bytes);
    // Sizes fall step by step within the quality steps and within the resample steps, but
    // the first resample (quality 75 at 0.85 scale) can be larger than the last quality step.
    // A step is the literal walk's answer when it fits, the step before it does not, and, for a
    // resample step, the last full-size step does not either. These are real encodings, so the
    // answer never rests on an estimate: a step passed by wrongly is found again below.
    auto earlier_fails = [&](int step) {
        if (step == 0) return true;
        if (trials.fits(step - 1)) return false;
        return step <= FIRST_RESAMPLE_STEP || !trials.fits(FIRST_RESAMPLE_STEP - 1);
    };
    int sample_encodings = 0;
    int step = first_within_reach(images, max_bytes, sample_encodings);
    for (;;) {
        if (trials.fits(step)) {
            if (earlier_fails(step)) break;
            // Something earlier fits: the first fitting step lies below.
            step = (step > FIRST_RESAMPLE_STEP && trials.fits(FIRST_RESAMPLE_STEP - 1))
                       ? std::min(step - 1, FIRST_RESAMPLE_STEP - 1)
                       : step - 1;
        } else {
            ++step;
        }
    }
    Choice choice = trials.take(step);
    choice.sample_encodings = sample_encodings;
    return choice;
}

long long estimated_size(const VImage& full, int step) {
    StepImages images(full);
    return estimate_size(images, step);
}

}  // namespace lumora::fit_ladder
