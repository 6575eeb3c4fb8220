/*
 * Fits photos to a byte limit and checks which step of the ladder the result came from. Input at
 * or below the limit comes back as it is; above it the ladder tries lower JPEG qualities at full
 * size, then smaller pictures, and ends with a last resort that is returned even if it is too
 * large. step_sizes encodes the ordinary steps on its own and first_fitting picks the expected
 * one, which gives the tests an answer that does not depend on the code they check. Results are
 * read with or_input, which needs the original photo because an untouched result holds no new
 * bytes.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

#include "core/common/errors.h"
#include "core/photo/fit_ladder.h"
#include "core/photo/photo_fit.h"
#include "core/photo/vips_codec.h"
#include "support/colour_profiles.h"
#include "support/sample_images.h"

namespace lumora {
namespace {

using testing::probe_image;

// A JPEG with a large comment block: the file is big although the picture is tiny.
std::string with_comment_blocks(const std::string& jpeg, int blocks) {
    // 0xFF 0xFE opens a JPEG comment. Its two length bytes, high byte first, count themselves but
    // not the marker: 65000 is 0xFD 0xE8, followed by 64,998 bytes of filler. One block therefore
    // adds 65,002 bytes, and the length must stay below 65,536 to fit.
    std::string segment = "\xFF\xFE";
    const int length = 65000;
    segment += static_cast<char>(length >> 8);
    segment += static_cast<char>(length & 0xFF);
    segment += std::string(length - 2, 'x');
    // The first two bytes are the start-of-image marker, which has to stay in front, so the
    // comments go in right behind it.
    std::string out = jpeg.substr(0, 2);
    for (int i = 0; i < blocks; ++i) out += segment;
    out += jpeg.substr(2);
    return out;
}

TEST(FitToLimit, InputWithinTheLimitIsNeverTouched) {
    std::string photo = testing::make_jpeg(200, 150);
    long long size = static_cast<long long>(photo.size());
    EXPECT_FALSE(fit_to_limit(photo, std::nullopt).is_new());
    const PhotoBytes within = fit_to_limit(photo, size);  // exactly the limit fits
    EXPECT_FALSE(within.is_new());
    // -1 stands for no step taken. It cannot be mistaken for step 0, which is already a new
    // encoding.
    EXPECT_EQ(within.fit_step(), -1);

    PhotoBytes over = fit_to_limit(photo, size - 1);  // one byte more is re-encoded
    ASSERT_TRUE(over.is_new());
    EXPECT_TRUE(probe_image(over.or_input(photo)).is_jpeg);
    EXPECT_LE(static_cast<long long>(over.or_input(photo).size()), size - 1);
}

TEST(FitToLimit, UndecodableBytesPassWithinTheLimitAndFailAboveIt) {
    const std::string cases[] = {std::string(5000, 'z'),
                                 testing::make_jpeg(300, 200).substr(0, 900),
                                 std::string("\xFF\xD8\xFF\xE0 fake jpeg")};
    for (const std::string& bytes : cases) {
        long long size = static_cast<long long>(bytes.size());
        // The limit equals the size, so the bytes pass through unread. One byte less forces a
        // decode, and the same bytes then fail.
        EXPECT_FALSE(fit_to_limit(bytes, size).is_new());  // not decoded at all
        try {
            fit_to_limit(bytes, size - 1);
            ADD_FAILURE() << "undecodable bytes above the limit must fail";
        } catch (const Failure& failure) {
            EXPECT_FALSE(std::string(failure.what()).empty());
        }
    }
}

TEST(FitToLimit, ResampleSizesComeFromRepeatedMultiplication) {
    auto sizes = fit_ladder::resample_sizes(400, 300);
    // Each size is the original times a running power of 0.85, cut to a whole number. The second
    // width is 288, although 400 x 0.7225 is 289 on paper: in floating point the product lands
    // just below 289. The third is 400 x 0.614125 = 245.65, so 245; going on from the already cut
    // 288 would give 244.
    const int expected[6][2] = {{340, 255}, {288, 216}, {245, 184},
                                {208, 156}, {177, 133}, {150, 113}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(sizes[i].width, expected[i][0]) << i;
        EXPECT_EQ(sizes[i].height, expected[i][1]) << i;
    }
    auto tiny = fit_ladder::resample_sizes(2, 1);
    // 2 x 0.85 is 1.7 and becomes 1, while 1 x 0.85 is cut to 0 and has to be raised to 1, since
    // an image needs at least one pixel each way.
    for (const auto& size : tiny) {
        EXPECT_EQ(size.width, 1);
        EXPECT_EQ(size.height, 1);
    }
}

// Sizes of every step's encoding, made here step by step, to find where the walk must stop.
std::vector<long long> step_sizes(const std::string& photo) {
    namespace codec = photo_codec;
    vips::VImage full = codec::to_jpeg_model(codec::decode_to_memory(photo));
    auto sizes = fit_ladder::resample_sizes(full.width(), full.height());
    std::vector<long long> out;
    for (int quality : fit_ladder::QUALITY_STEPS) {
        out.push_back(static_cast<long long>(codec::encode_jpeg(full, {quality})->size()));
    }
    for (int i = 0; i < 6; ++i) {
        // Each smaller picture is made from the full one, not from the step before, so that losses
        // do not add up and the sizes match the ladder's to the byte.
        vips::VImage small = codec::resample_to(full, sizes[i].width, sizes[i].height);
        out.push_back(static_cast<long long>(codec::encode_jpeg(small, {75})->size()));
    }
    return out;
}

// Walks in ladder order and does not look for the best fit: an earlier step wins even if a later
// one comes closer to the limit.
int first_fitting(const std::vector<long long>& sizes, long long limit) {
    for (size_t i = 0; i < sizes.size(); ++i) {
        if (sizes[i] <= limit) return static_cast<int>(i);
    }
    return fit_ladder::LAST_RESORT_STEP;
}

TEST(FitToLimit, TakesTheFirstStepThatFitsAtEveryBoundary) {
    std::string photo = testing::make_noise_jpeg(400, 300, 97);
    std::vector<long long> sizes = step_sizes(photo);
    auto dims = fit_ladder::resample_sizes(400, 300);
    for (size_t step = 0; step < sizes.size(); ++step) {
        // A limit equal to a step's size still admits that step; one byte less rules it out and
        // moves the walk on unless an earlier step already fits.
        for (long long limit : {sizes[step], sizes[step] - 1}) {
            // At such a limit the photo already fits and would come back untouched, so there would
            // be no step to check.
            if (limit >= static_cast<long long>(photo.size())) continue;
            SCOPED_TRACE("limit " + std::to_string(limit));
            int expected = first_fitting(sizes, limit);
            PhotoBytes result = fit_to_limit(photo, limit);
            ASSERT_TRUE(result.is_new());
            EXPECT_EQ(result.fit_step(), expected);
            const std::string& bytes = result.or_input(photo);
            testing::ImageInfo info = probe_image(bytes);
            EXPECT_FALSE(info.has_exif);
            if (expected < fit_ladder::FIRST_RESAMPLE_STEP) {
                EXPECT_EQ(info.width, 400);
                EXPECT_EQ(info.height, 300);
            } else {
                // The last resort has the same dimensions as the smallest resampled step, so its
                // index is held at step 10: 10 - 5 = 5, the sixth size, 150 x 113.
                int index = std::min(expected, 10) - fit_ladder::FIRST_RESAMPLE_STEP;
                EXPECT_EQ(info.width, dims[index].width);
                EXPECT_EQ(info.height, dims[index].height);
            }
            // `sizes` has no entry for the last resort, so there is nothing to compare with and
            // the index must not be used.
            if (expected != fit_ladder::LAST_RESORT_STEP) {
                EXPECT_EQ(static_cast<long long>(bytes.size()), sizes[expected]);
            }
        }
    }
}

TEST(FitToLimit, LastResortIsReturnedEvenAboveTheLimit) {
    std::string photo = testing::make_noise_jpeg(400, 300);
    PhotoBytes result = fit_to_limit(photo, 1000);
    ASSERT_TRUE(result.is_new());
    EXPECT_EQ(result.fit_step(), fit_ladder::LAST_RESORT_STEP);
    const std::string& bytes = result.or_input(photo);
    // A result above the limit is possible, so a caller that needs a hard bound has to check the
    // size itself.
    EXPECT_GT(bytes.size(), 1000u);
    EXPECT_EQ(probe_image(bytes).width, 150);
    EXPECT_EQ(probe_image(bytes).height, 113);
}

TEST(FitToLimit, TinyPictureInAHugeFileShrinksToAtLeastOnePixel) {
    std::string photo = with_comment_blocks(testing::make_jpeg(3, 2, 0), 3);
    ASSERT_GT(photo.size(), 190000u);
    PhotoBytes fitted = fit_to_limit(photo, 100000);  // drops the comments, keeps the pixels
    ASSERT_TRUE(fitted.is_new());
    EXPECT_EQ(fitted.fit_step(), 0);
    EXPECT_EQ(probe_image(fitted.or_input(photo)).width, 3);

    // The smallest step scales 3 x 2 by about 0.377: the width 1.13 becomes 1, and the height 0.75
    // would be 0 without the lower bound of one pixel.
    PhotoBytes squeezed = fit_to_limit(photo, 10);  // nothing fits: the last resort
    ASSERT_TRUE(squeezed.is_new());
    testing::ImageInfo info = probe_image(squeezed.or_input(photo));
    EXPECT_EQ(info.width, 1);
    EXPECT_EQ(info.height, 1);
}

TEST(FitToLimit, ColourModelsEndAsJpegModels) {
    struct Case {
        const char* name;
        std::string bytes;
        int bands;
    };
    const Case cases[] = {
        {"RGB with alpha", testing::make_png(300, 200, true), 3},
        {"palette", testing::make_palette_png(300, 200), 3},
        {"grey with alpha", testing::make_grey_alpha_png(300, 200), 1},
        {"16-bit grey", testing::make_grey16_png(300, 200), 1},
        {"16-bit RGB", testing::make_rgb16_png(300, 200), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A third of the file's own size is sure to be exceeded by the input, so each case is
        // decoded and encoded again.
        long long limit = static_cast<long long>(c.bytes.size()) / 3;
        PhotoBytes result = fit_to_limit(c.bytes, limit);
        ASSERT_TRUE(result.is_new());
        testing::ImageInfo info = probe_image(result.or_input(c.bytes));
        EXPECT_TRUE(info.is_jpeg);
        EXPECT_EQ(info.bands, c.bands);
    }
    // Alpha is dropped without blending: the marked corner stays pure red.
    std::string alpha = testing::make_png(300, 200, true);
    PhotoBytes result = fit_to_limit(alpha, 1000);
    EXPECT_TRUE(testing::near(testing::pixel_at(result.or_input(alpha), 2, 2), {255, 0, 0}));
}

// TIFF stores samples as wide or signed integers too; each fills its own range.
TEST(FitToLimit, WideAndSignedIntegerTiffsShowTheirPicture) {
    const vips::VImage picture = testing::srgb_picture(240, 160);
    const struct {
        const char* name;
        VipsBandFormat format;
        double scale;
        int bands;
    } cases[] = {
        {"32-bit RGB", VIPS_FORMAT_UINT, 4294967295.0 / 255, 3},
        {"32-bit signed RGB", VIPS_FORMAT_INT, 2147483647.0 / 255, 3},
        {"32-bit grey", VIPS_FORMAT_UINT, 4294967295.0 / 255, 1},
        {"16-bit signed RGB", VIPS_FORMAT_SHORT, 32767.0 / 255, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vips::VImage shown = c.bands == 1 ? picture.colourspace(VIPS_INTERPRETATION_B_W) : picture;
        // Scaled in double, because a float has 24 bits of precision and would round 4294967295 up
        // to 4294967296, past the end of the type.
        vips::VImage wide = (shown.cast(VIPS_FORMAT_DOUBLE) * c.scale).cast(c.format);
        void* buffer = nullptr;
        size_t length = 0;
        wide.write_to_buffer(".tif", &buffer, &length);
        const std::string tiff(static_cast<const char*>(buffer), length);
        g_free(buffer);
        // Makes sure the file really holds the wide samples; had the writer changed them, the case
        // would test an ordinary TIFF.
        ASSERT_EQ(vips::VImage::new_from_buffer(tiff.data(), tiff.size(), "").format(), c.format);
        PhotoBytes result = fit_to_limit(tiff, static_cast<long long>(tiff.size()) - 1);
        ASSERT_TRUE(result.is_new());
        const std::string& jpeg = result.or_input(tiff);
        const vips::VImage out = vips::VImage::new_from_buffer(jpeg.data(), jpeg.size(), "");
        ASSERT_EQ(out.bands(), c.bands);
        // A mean difference of up to 2 levels leaves room for JPEG loss, while samples scaled by
        // the wrong range would be far off.
        EXPECT_LE(testing::mean_difference(out, shown), 2.0);
    }
}

TEST(FitToLimit, EveryCollectedFormatDecodes) {
    for (const char* extension :
         {".bmp", ".gif", ".jpg", ".jpeg", ".png", ".tif", ".tiff", ".heic", ".webp"}) {
        SCOPED_TRACE(extension);
        if (testing::left_out_here(extension)) continue;
        std::string bytes = testing::make_image(extension, 64, 48);
        PhotoBytes result = fit_to_limit(bytes, 1);  // forces a decode and the whole ladder
        ASSERT_TRUE(result.is_new());
        const std::string& jpeg = result.or_input(bytes);
        EXPECT_TRUE(probe_image(jpeg).is_jpeg);
        EXPECT_EQ(probe_image(jpeg).width, 24);  // 64 x 0.85^6, truncated
    }
}

TEST(FitToLimit, GuidedSearchAgreesWithTheLiteralWalkOnALargePhoto) {
    // Large enough for the guided search; limits at and around each step's own size.
    std::string photo = testing::make_noise_jpeg(1400, 1000, 95);
    namespace codec = photo_codec;
    vips::VImage full = codec::to_jpeg_model(codec::decode_to_memory(photo));
    std::vector<long long> sizes = step_sizes(photo);
    for (size_t step = 0; step < sizes.size(); step += 2) {
        // Exactly at a step's size, just below it, and 5000 bytes above it, where the limit may
        // lie between two steps. The ladder is called directly, so a limit above the photo's own
        // size is no obstacle here.
        for (long long limit : {sizes[step], sizes[step] - 1, sizes[step] + 5000}) {
            SCOPED_TRACE("limit " + std::to_string(limit));
            fit_ladder::Choice literal = fit_ladder::choose_literally(full, limit);
            fit_ladder::Choice guided = fit_ladder::choose_guided(full, limit);
            EXPECT_EQ(guided.step, literal.step);
            EXPECT_EQ(guided.step, first_fitting(sizes, limit));
            // Compared inside EXPECT_TRUE so that a failure does not print two whole JPEG files.
            EXPECT_TRUE(guided.bytes == literal.bytes);
        }
    }
}

TEST(FitToLimit, RunsOnSeveralThreadsAtOnce) {
    std::vector<std::string> photos;
    // The widths run from 300 to 500, so a result that ended up with another thread's pixels would
    // not match its own.
    for (int i = 0; i < 6; ++i) photos.push_back(testing::make_noise_jpeg(300 + 40 * i, 240));
    std::vector<std::string> alone;
    for (const std::string& photo : photos) {
        alone.push_back(fit_to_limit(photo, 60000).or_input(photo));
    }
    std::vector<std::future<std::string>> together;
    for (const std::string& photo : photos) {
        // launch::async forces a thread of its own for each photo; the default could run them one
        // after another at get(). The lambda returns a string by value, copied before the
        // temporary result is gone, and refers to an element of `photos`, which outlives the
        // futures.
        together.push_back(std::async(
            std::launch::async, [&photo] { return fit_to_limit(photo, 60000).or_input(photo); }));
    }
    for (size_t i = 0; i < photos.size(); ++i) EXPECT_TRUE(together[i].get() == alone[i]) << i;
}

}  // namespace
}  // namespace lumora
