/*
 * Writes sample photos into a temporary folder, probes each one and compares the result with what
 * the by-name header and completeness checks report for the same file. A probe does not throw for
 * a bad file: the exception is kept inside the result, and failure_of turns it into text the tests
 * can compare. The decision to send a photo as stored is then asked of that same result, with a
 * size limit passed in by the caller. On Linux a further test counts open descriptors around
 * repeated probes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/common/errors.h"
#include "core/photo/file_header.h"
#include "core/photo/image_header.h"
#include "core/photo/photo_complete.h"
#include "core/photo/photo_probe.h"
#include "support/sample_images.h"
#include "support/temp_folder.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

// Rethrowing is the only way to look inside a stored exception pointer. An empty string stands for
// "no failure", so one string comparison covers both outcomes.
std::string failure_of(const PhotoProbe& probe) {
    if (!probe.failure) return "";
    try {
        std::rethrow_exception(probe.failure);
    } catch (const std::exception& failure) {
        return failure.what();
    }
}

// The probe reads the header through the file it already opened; what it finds must be what
// the image library finds opening the file by its name, in every format.
TEST(PhotoProbe, ReadsEachFormatsHeaderAsOpeningTheFileByNameDoes) {
    testing::TempFolder folder;
    for (const char* extension : {".jpg", ".png", ".gif", ".bmp", ".tiff", ".webp", ".heic"}) {
        SCOPED_TRACE(extension);
        if (testing::left_out_here(extension)) continue;
        const fs::path file = folder / (std::string("photo") + extension);
        const std::string bytes = testing::make_image(extension, 320, 200);
        testing::write_file(file, bytes);

        const PhotoProbe probe = probe_photo(file);
        ASSERT_EQ(failure_of(probe), "");
        EXPECT_EQ(probe.size, bytes.size());
        EXPECT_TRUE(probe.photo_signature);
        // The probe's stopping point must equal that of the separate completeness check, so either
        // can stand in for the other.
        EXPECT_EQ(probe.read_to, check_photo_complete(file));
        // BMP's loader reads no file by its name (only bytes checked to be a BMP), so a BMP
        // is prepared from its bytes either way.
        const std::optional<FileHeader> by_name = read_file_header(file);
        ASSERT_EQ(probe.header.has_value(), by_name.has_value());
        // Whether a header was found is compared for BMP too, but its fields are not, since there
        // may be none to dereference.
        if (std::string(extension) == ".bmp") continue;
        ASSERT_TRUE(probe.header);
        EXPECT_EQ(probe.header->decoded_bytes, by_name->decoded_bytes);
        // At least one byte a pixel: 320 x 200 gives a floor of 64000, which catches a zero or a
        // compressed size reported as the decoded one.
        EXPECT_GE(probe.header->decoded_bytes, 320u * 200u);
        EXPECT_EQ(probe.header->orientation, by_name->orientation);
    }
}

TEST(PhotoProbe, GoesAsStoredOnlyWhenWholeUprightAndWithinTheLimit) {
    testing::TempFolder folder;
    struct Case {
        std::string label;
        std::string bytes;
        std::optional<long long> limit;
        bool as_stored;
        std::string failure;
    };
    // Same pixels, different EXIF orientation: 1 is upright, 6 needs a quarter turn before
    // display.
    const std::string upright = testing::make_jpeg(400, 300, 1);
    const std::string turned = testing::make_jpeg(400, 300, 6);
    // Taken from the real bytes so the cases sit right on the boundary: a limit of size passes,
    // size - 1 does not.
    const long long size = static_cast<long long>(upright.size());
    // A turned or oversized photo is not a failure: its text stays empty and only the as-stored
    // answer is false. Cutting the last 200 bytes leaves the start of the JPEG intact, so that
    // case fails for its missing end, not for its signature.
    const std::vector<Case> cases = {
        {"upright, no limit", upright, std::nullopt, true, ""},
        {"upright, exactly at the limit", upright, size, true, ""},
        {"upright, a byte over the limit", upright, size - 1, false, ""},
        {"turned, within the limit", turned, std::nullopt, false, ""},
        {"cut short", upright.substr(0, upright.size() - 200), std::nullopt, false,
         PHOTO_ENDS_EARLY},
        {"no photo", std::string(4096, 'x'), std::nullopt, false, NOT_A_PHOTO_MESSAGE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Every case reuses one .jpg name, so the outcome depends on the content and not on the
        // extension.
        const fs::path file = folder / "photo.jpg";
        testing::write_file(file, c.bytes);
        const PhotoProbe probe = probe_photo(file);
        EXPECT_EQ(failure_of(probe), c.failure);
        EXPECT_EQ(probe.goes_as_stored(c.limit), c.as_stored);
    }
}

#ifdef __linux__
// A run probes every photo of a folder of 100,000: each probe gives back the descriptors it took.
TEST(PhotoProbe, LeavesNoDescriptorOpen) {
    testing::TempFolder folder;
    // Listing the directory opens a descriptor of its own, which is counted both before and after
    // and so cancels out.
    const auto open_descriptors = [] {
        return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
    };
    std::vector<fs::path> files;
    for (const char* extension : {".jpg", ".png", ".tiff", ".webp", ".heic"}) {
        if (testing::left_out_here(extension)) continue;
        files.push_back(folder / (std::string("photo") + extension));
        testing::write_file(files.back(), testing::make_image(extension, 64, 48));
    }
    probe_photo(files.front());  // the image library's own start-up may keep some
    const auto before = open_descriptors();
    // Twenty rounds over up to five files make a leak of even one descriptor a probe show as a
    // large difference.
    for (int round = 0; round < 20; ++round) {
        for (const fs::path& file : files) ASSERT_TRUE(probe_photo(file).header);
    }
    EXPECT_EQ(open_descriptors(), before);
}
#endif

TEST(PhotoProbe, AFileThatCannotBeReadIsKeptAsItsFailure) {
    testing::TempFolder folder;
    const PhotoProbe missing = probe_photo(folder / "gone.jpg");
    EXPECT_NE(failure_of(missing), "");
    EXPECT_FALSE(missing.goes_as_stored(std::nullopt));
    // A folder exists but has no photo bytes to read, so this takes a different route to failure
    // than the missing file.
    const PhotoProbe a_folder = probe_photo(folder.path());
    EXPECT_NE(failure_of(a_folder), "");
    EXPECT_FALSE(a_folder.goes_as_stored(std::nullopt));
}

}  // namespace
}  // namespace lumora
