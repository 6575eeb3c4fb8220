// A Drive import on a disk that is short of room: downloads wait for the files of photos that
// have been sent to go, and one fails for lack of room only when nothing is left in flight. The
// disk's free space is the test's: a fixed room less what the download folder holds now.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/upload/free_space.h"
#include "drive_fixture.h"

namespace lumora::testing {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

class DriveRoomTest : public DriveImportTest {
  protected:
    // Photos IMG_1.jpg … IMG_<count>.jpg; the size of the largest.
    std::uintmax_t add_photos(int count) {
        std::uintmax_t largest = 0;
        for (int i = 1; i <= count; ++i) {
            largest = std::max<std::uintmax_t>(
                largest, add_photo("IMG_" + std::to_string(i) + ".jpg", 60 + i).size());
        }
        return largest;
    }

    // A disk with `room` bytes beside the reserve, less the files below the temporary folder.
    UploadRunRequest request_with_room(std::uintmax_t room) {
        UploadRunRequest run = request();
        run.free_space = [this, room](const fs::path&) -> std::optional<std::uintmax_t> {
            std::uintmax_t used = 0;
            std::size_t files = 0;
            std::error_code error;
            for (auto it = fs::recursive_directory_iterator(tmpdir_.path(), error);
                 !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
                std::error_code ignored;
                if (!it->is_regular_file(ignored)) continue;
                used += it->file_size(ignored);
                ++files;
            }
            std::size_t seen = most_files.load();
            while (files > seen && !most_files.compare_exchange_weak(seen, files)) {
            }
            return FREE_SPACE_RESERVE_BYTES + (used < room ? room - used : 0);
        };
        return run;
    }

    std::atomic<std::size_t> most_files{0};
};

TEST_F(DriveRoomTest, DownloadsWaitForSentPhotosToFreeTheirFiles) {
    const int count = 10;
    const std::uintmax_t largest = add_photos(count);
    const std::vector<DriveRecord> records = scan();
    UploadRunRequest run = request_with_room(2 * largest + largest / 2);  // two at a time
    run.settings.upload_workers = 1;

    const UploadSummary summary = import(records, run);

    EXPECT_EQ(summary.uploaded, count);
    EXPECT_EQ(summary.failed, 0);
    for (const UploadFailure& failure : summary.failures) {
        ADD_FAILURE() << failure.filename << ": " << failure.error;
    }
    EXPECT_EQ(uploaded().size(), static_cast<std::size_t>(count));
    EXPECT_LE(most_files.load(), 2u);  // never more than the room for two
    EXPECT_EQ(lines_starting_with("Not enough free space to download this photo"), 1u);
    EXPECT_TRUE(leftovers().empty());
}

// Room for no photo at all: nothing is in flight that could free some, so each fails with the
// shortfall at once instead of waiting.
TEST_F(DriveRoomTest, WithNothingInFlightADownloadFailsForLackOfRoom) {
    const int count = 4;
    const std::uintmax_t largest = add_photos(count);
    const std::vector<DriveRecord> records = scan();
    UploadRunRequest run = request_with_room(largest / 4);

    const UploadSummary summary = import(records, run);

    EXPECT_EQ(summary.uploaded, 0);
    EXPECT_EQ(summary.failed, count);
    for (const UploadFailure& failure : summary.failures) {
        EXPECT_THAT(failure.error, HasSubstr("Not enough free space to download this photo"))
            << failure.filename;
    }
    EXPECT_TRUE(server_.requests(DRIVE_FILE).empty());
    EXPECT_TRUE(leftovers().empty());
}

}  // namespace
}  // namespace lumora::testing
