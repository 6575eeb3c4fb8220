/*
 * Pins the results of helpers around an upload run: the worker count picked from the setting and
 * the files' sizes, the banner line, a photo's name relative to its folder, and the media type for
 * an extension. The worker tests need real files, which files_of_sizes() creates in a temporary
 * folder; the others compare plain text and paths.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/common/errors.h"
#include "core/startup/config.h"
#include "core/upload/progress_lines.h"
#include "core/upload/upload_file.h"
#include "core/upload/upload_folder.h"
#include "support/temp_folder.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
constexpr long long MIB = 1048576;

// Files of the given sizes (sparse: only the length is set).
std::vector<fs::path> files_of_sizes(const testing::TempFolder& folder,
                                     const std::vector<long long>& sizes) {
    std::vector<fs::path> files;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const fs::path file = folder / ("p" + std::to_string(i) + ".jpg");
        // resize_file() needs an existing file, so an empty one is created and closed first.
        std::ofstream(file).close();
        fs::resize_file(file, static_cast<std::uintmax_t>(sizes[i]));
        files.push_back(file);
    }
    return files;
}

Settings with_workers(long long workers) {
    Settings settings;
    settings.upload_workers = workers;
    return settings;
}

// An average below 6 MiB leaves the setting alone, 6 up to just under 12 caps it at 3, and 12 or
// more caps it at 2. The result is at least 1, and with no files there is no average, so the
// setting decides. For example, 8 workers and one 7 MiB file give min(8, 3) = 3.
TEST(ChooseWorkers, CapsByAverageSizeOfTheSample) {
    struct Case {
        long long workers;
        std::vector<long long> sizes;
        int expected;
    };
    const std::vector<Case> cases = {
        {8, {4 * MIB, 4 * MIB}, 8},
        {8, {7 * MIB}, 3},
        {8, {15 * MIB, 15 * MIB, 15 * MIB}, 2},
        {8, {12 * MIB}, 2},     // 12 exactly is the large class
        {8, {6 * MIB}, 3},      // 6 exactly is the middle class
        {8, {6 * MIB - 1}, 8},  // just below
        {8, {0, 24 * MIB}, 2},  // average 12
        {2, {15 * MIB}, 2},     // caps only lower the setting
        {1, {7 * MIB}, 1},
        {0, {1 * MIB}, 1},
        {-3, {}, 1},
        {5, {}, 5},
    };
    for (const Case& c : cases) {
        // The file names repeat from case to case (p0.jpg, p1.jpg), so each case gets its own
        // folder.
        testing::TempFolder folder;
        const auto files = files_of_sizes(folder, c.sizes);
        EXPECT_EQ(choose_workers(files, with_workers(c.workers)), c.expected)
            << "workers " << c.workers << ", " << c.sizes.size() << " files";
    }
}

TEST(ChooseWorkers, SamplesOnlyTheFirstFortyFiles) {
    testing::TempFolder folder;
    std::vector<long long> sizes(40, 1 * MIB);
    // Counting all 41 files would give (40 + 1000) / 41, about 25 MiB, and so 2 workers instead of
    // 8.
    sizes.push_back(1000 * MIB);  // the 41st would push the average far above 12
    const auto files = files_of_sizes(folder, sizes);
    EXPECT_EQ(choose_workers(files, with_workers(8)), 8);
}

// A photo removed after it was listed fails alone, when it is read; the run's worker count is
// taken from the photos that are there.
TEST(ChooseWorkers, MissingSampledFilesAreLeftOutOfTheAverage) {
    testing::TempFolder folder;
    auto files = files_of_sizes(folder, {20 * MIB});
    files.push_back(folder / "gone.jpg");
    // Counting the missing file as 0 bytes would give an average of 10 MiB and 3 workers; leaving
    // it out gives 20 MiB and 2.
    EXPECT_EQ(choose_workers(files, with_workers(8)), 2);
    // With no readable size at all, the setting stands as if the list were empty.
    EXPECT_EQ(choose_workers({folder / "gone.jpg"}, with_workers(8)), 8);
}

TEST(ScalingBanner, OriginalAndLimitedKeys) {
    EXPECT_EQ(scaling_banner(*upload_quality("original"), 5),
              "Uploading 5 photo(s) at original size (no scaling)…");
    EXPECT_EQ(scaling_banner(*upload_quality("2mb"), 7),
              "Scaling down the Images to 2 MB as per the Event configuration (7 photo(s))…");
    EXPECT_EQ(scaling_banner(*upload_quality("1mb"), 1),
              "Scaling down the Images to 1 MB as per the Event configuration (1 photo(s))…");
    EXPECT_EQ(scaling_banner(*upload_quality("3mb"), 12),
              "Scaling down the Images to 3 MB as per the Event configuration (12 photo(s))…");
}

TEST(RelativeName, SubfoldersKeepThePlatformSeparator) {
    const fs::path folder = fs::path("/photos") / "event";
    // Built from the platform's separator, so the expected names hold with a slash as well as a
    // backslash.
    const std::string sep(1, fs::path::preferred_separator);
    EXPECT_EQ(relative_name(folder / "a.jpg", folder), "a.jpg");
    EXPECT_EQ(relative_name(folder / "day 1" / "b.JPG", folder), "day 1" + sep + "b.JPG");
    EXPECT_EQ(relative_name(folder / "x" / "y" / "c.png", folder), "x" + sep + "y" + sep + "c.png");
    // A folder given with a trailing separator names its files the same way.
    EXPECT_EQ(relative_name(folder / "x" / "c.png", fs::path("/photos/event/")),
              "x" + sep + "c.png");
}

// Only the extension of the last path component counts: "dir.jpg/a.raw" gets the fallback type
// although its folder ends in .jpg.
TEST(GuessMediaType, CollectedExtensionsInAnyCase) {
    struct Case {
        const char* name;
        const char* type;
    };
    const Case cases[] = {
        {"a.jpg", "image/jpeg"},
        {"a.JPEG", "image/jpeg"},
        {"a.png", "image/png"},
        {"a.GIF", "image/gif"},
        {"a.bmp", "image/bmp"},
        {"a.tif", "image/tiff"},
        {"a.TIFF", "image/tiff"},
        {"a.webp", "image/webp"},
        {"a.HEIC", "image/heic"},
        {"a.txt", "application/octet-stream"},
        {"noext", "application/octet-stream"},
        {"dir.jpg/a.raw", "application/octet-stream"},
    };
    for (const Case& c : cases) EXPECT_EQ(guess_media_type(c.name), c.type) << c.name;
}

}  // namespace
}  // namespace lumora
