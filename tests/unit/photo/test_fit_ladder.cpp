#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/photo/fit_ladder.h"
#include "core/photo/vips_codec.h"

namespace lumora {
namespace {

using vips::VImage;
namespace ladder = fit_ladder;

// 1280 x 960: large enough for the guided walk (one megapixel and more).
constexpr int WIDTH = 1280;
constexpr int HEIGHT = 960;

VImage noise(double sigma) {
    VImage grey = VImage::gaussnoise(WIDTH, HEIGHT, VImage::option()->set("sigma", sigma));
    return grey.bandjoin({grey.rot180(), grey.flip(VIPS_DIRECTION_HORIZONTAL)})
        .cast(VIPS_FORMAT_UCHAR)
        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// The picture as the ladder gets it: decoded, in the JPEG encoder's colour model.
VImage in_memory(const VImage& image) {
    return photo_codec::to_jpeg_model(image).copy_memory();
}

// Pictures whose detail is spread evenly, and one whose detail is all in a band of rows (the
// estimate's few bands see it out of proportion).
struct Picture {
    const char* name;
    VImage image;
    bool even;  // detail spread evenly: the estimate sees the picture as it is
};

std::vector<Picture> pictures() {
    photo_codec::vips_available();
    VImage sky = (VImage::grey(WIDTH, HEIGHT) * 200 + 30).cast(VIPS_FORMAT_UCHAR);
    VImage sky_rgb = sky.bandjoin({sky, sky})
                         .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    VImage detail = noise(60);
    return {
        {"fine noise all over", in_memory(noise(25)), true},
        {"coarse noise all over", in_memory(noise(60)), true},
        {"a smooth sky with a detailed strip",
         in_memory(sky_rgb.insert(detail.crop(0, 0, WIDTH, 200), 0, 500)), false},
    };
}

// The real size of each step but the last resort, encoded whole.
std::vector<long long> step_sizes(const VImage& full) {
    std::vector<long long> sizes;
    auto resampled = ladder::resample_sizes(full.width(), full.height());
    for (int quality : ladder::QUALITY_STEPS)
        sizes.push_back(static_cast<long long>(photo_codec::encode_jpeg(full, {quality})->size()));
    for (const auto& size : resampled) {
        VImage small = photo_codec::resample_to(full, size.width, size.height);
        sizes.push_back(static_cast<long long>(
            photo_codec::encode_jpeg(small, {ladder::RESAMPLE_QUALITY})->size()));
    }
    return sizes;
}

TEST(FitLadder, GuidedWalkGivesTheLiteralWalksBytesWithNoMoreEncodings) {
    for (const Picture& picture : pictures()) {
        SCOPED_TRACE(picture.name);
        const std::vector<long long> sizes = step_sizes(picture.image);
        // Limits at which the literal walk stops early, midway, late and not at all.
        const std::vector<long long> limits = {sizes[0],     sizes[1] - 1, sizes[3] - 1,
                                               sizes[4] - 1, sizes[7],     sizes[10] - 1};
        for (long long limit : limits) {
            SCOPED_TRACE("limit " + std::to_string(limit));
            const ladder::Choice literal = ladder::choose_literally(picture.image, limit);
            const ladder::Choice guided = ladder::choose_guided(picture.image, limit);
            EXPECT_EQ(guided.step, literal.step);
            EXPECT_TRUE(guided.bytes == literal.bytes);
            EXPECT_LE(guided.encodings, literal.encodings);
            // A long walk passes by the steps that are too large by far.
            if (picture.even && literal.step >= 4) {
                EXPECT_LT(guided.encodings, literal.encodings);
            }
        }
    }
}

}  // namespace
}  // namespace lumora
