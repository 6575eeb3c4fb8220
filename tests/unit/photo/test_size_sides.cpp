// The two sides' entry points: the limits each key holds, the upload side's orient-then-fit, and
// the compression side's normalisation.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <utility>

#include "core/common/errors.h"
#include "core/photo/folder_compress.h"
#include "core/photo/photo_fit.h"
#include "core/photo/upload_fit.h"
#include "support/sample_images.h"

namespace lumora {
namespace {

using testing::probe_image;

constexpr long long MB = 1048576;

// What each size key holds a photo to on each side. Bytes that do not decode show the limit
// exactly: within it they pass untouched, one byte above it fitting is attempted and fails.
// Fits for an event whose photo quality the service wrote as `key`; a key uploads do not know
// sets no limit (such an event never gets as far as a fitting).
PhotoBytes fit_for_event(const std::string& bytes, const std::string& key) {
    static constexpr SizeLimit NO_LIMIT{"", "", 0, true, false};
    const SizeLimit* row = upload_quality(normalize_size_key(key));
    return resize_if_needed(bytes, row != nullptr ? *row : NO_LIMIT);
}

TEST(SizeKeys, EachSideHonoursItsOwnLimits) {
    struct Case {
        const char* key;
        std::optional<long long> upload;    // none: uploads send any size as it is
        std::optional<long long> compress;  // none: compression leaves any size as it is
    };
    const Case cases[] = {
        {"1mb", MB, MB},
        {"2mb", 2 * MB, 2 * MB},
        {" 3MB\t", 3 * MB, 3 * MB},
        {"4mb", std::nullopt, 4 * MB},
        {"5Mb", std::nullopt, 5 * MB},
        {"original", std::nullopt, std::nullopt},
        {"6mb", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    const auto fits_untouched = [](auto side, long long size) {
        const std::string fake(static_cast<size_t>(size), 'q');
        return !side(fake).is_new();
    };
    constexpr long long BEYOND_EVERY_LIMIT = 6 * MB;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const auto upload = [&](const std::string& bytes) { return fit_for_event(bytes, c.key); };
        const auto compress = [&](const std::string& bytes) {
            return resize_to_limit(bytes, c.key);
        };
        for (const auto& [side, limit] :
             {std::pair{std::function<PhotoBytes(const std::string&)>(upload), c.upload},
              std::pair{std::function<PhotoBytes(const std::string&)>(compress), c.compress}}) {
            if (limit) {
                EXPECT_TRUE(fits_untouched(side, *limit));
                EXPECT_THROW(fits_untouched(side, *limit + 1), Failure);
            } else {
                EXPECT_TRUE(fits_untouched(side, BEYOND_EVERY_LIMIT));
            }
        }
    }
}

TEST(ResizeIfNeeded, OrientsThenFits) {
    std::string turned = testing::make_jpeg(400, 300, 6);
    for (const char* key : {"original", "4mb", "2mb", " 1MB "}) {
        SCOPED_TRACE(key);
        PhotoBytes result = fit_for_event(turned, key);
        ASSERT_TRUE(result.is_new());  // orientation alone makes new bytes
        EXPECT_EQ(probe_image(result.or_input(turned)).width, 300);
        EXPECT_FALSE(probe_image(result.or_input(turned)).has_exif);
    }
    std::string upright = testing::make_jpeg(400, 300, 1);
    EXPECT_FALSE(fit_for_event(upright, "1mb").is_new());
    EXPECT_FALSE(fit_for_event(upright, "original").is_new());
}

TEST(ResizeIfNeeded, EqualsOrientationFollowedByFitting) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"upright, over the limit", testing::make_noise_jpeg(1000, 800)},
        {"turned, still over the limit once upright", testing::make_noise_jpeg(1000, 800, 95, 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(c.bytes.size(), static_cast<size_t>(MB));
        PhotoBytes oriented = apply_exif_orientation(c.bytes);
        const std::string& upright = oriented.or_input(c.bytes);
        PhotoBytes by_hand = fit_to_limit(upright, MB);
        PhotoBytes entry = fit_for_event(c.bytes, "1mb");
        ASSERT_TRUE(entry.is_new());
        EXPECT_TRUE(entry.or_input(c.bytes) == by_hand.or_input(upright));
        EXPECT_LE(entry.or_input(c.bytes).size(), static_cast<size_t>(MB));
        testing::ImageInfo info = probe_image(entry.or_input(c.bytes));
        EXPECT_EQ(info.height > info.width, oriented.is_new());
    }
}

TEST(NormalizeJpeg, AlwaysReencodesDecodablePhotos) {
    std::string small = testing::make_jpeg(200, 150, 6, 30);
    PhotoBytes result = normalize_jpeg(small, "2mb");
    ASSERT_TRUE(result.is_new());
    testing::ImageInfo info = probe_image(result.or_input(small));
    EXPECT_TRUE(info.is_jpeg);
    EXPECT_FALSE(info.has_exif);  // the source's EXIF block is not carried over,
    EXPECT_EQ(info.width, 150);   // so its orientation (6) is baked into the pixels
    EXPECT_EQ(info.height, 200);
    // The stored top-left corner is marked red; turned a quarter clockwise it is top right.
    EXPECT_TRUE(testing::near(testing::pixel_at(result.or_input(small), 147, 2), {255, 0, 0}));
    EXPECT_FALSE(testing::near(testing::pixel_at(result.or_input(small), 2, 2), {255, 0, 0}));
    EXPECT_GT(result.or_input(small).size(), small.size());  // quality 88 beats quality 30

    std::string alpha = testing::make_png(200, 150, true);
    PhotoBytes from_png = normalize_jpeg(alpha, "1mb");
    ASSERT_TRUE(from_png.is_new());
    EXPECT_EQ(probe_image(from_png.or_input(alpha)).bands, 3);
}

TEST(NormalizeJpeg, FitsLargePhotosUnderTheKey) {
    std::string big = testing::make_noise_jpeg_of_at_least(MB + MB / 2);
    PhotoBytes result = normalize_jpeg(big, "1MB");
    ASSERT_TRUE(result.is_new());
    EXPECT_LE(result.or_input(big).size(), static_cast<size_t>(MB));
}

TEST(NormalizeJpeg, UndecodableBytesPassWithinTheLimitAndFailAbove) {
    std::string fake(1000, 'q');
    EXPECT_FALSE(normalize_jpeg(fake, "1mb").is_new());
    EXPECT_FALSE(resize_to_limit(fake, "1mb").is_new());
    std::string large_fake(MB + 1, 'q');
    EXPECT_THROW(normalize_jpeg(large_fake, "1mb"), Failure);
    EXPECT_THROW(fit_for_event(large_fake, "1mb"), Failure);
    EXPECT_FALSE(fit_for_event(large_fake, "original").is_new());
}

}  // namespace
}  // namespace lumora
