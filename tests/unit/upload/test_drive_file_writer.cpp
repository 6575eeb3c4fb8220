/*
 * Checks how a downloaded body becomes a photo on disk: begin takes the content type, receive
 * takes the bytes piece by piece, and commit ends the transfer and leaves the finished photo at
 * the target path. A body that fails must leave nothing in the folder, neither the target nor a
 * partial file. The kind of failure matters as much as the failure, since a refused body is
 * permanent while one that was cut short is transient and may be tried again. The helper save runs
 * the three calls in order, and files_in shows what is left.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/common/errors.h"
#include "core/net/failure_kind.h"
#include "core/photo/photo_complete.h"
#include "core/upload/drive_file_writer.h"
#include "support/sample_images.h"
#include "support/temp_folder.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Feeds the body in pieces of `piece` bytes, as the network would, then commits.
void save(DriveFileWriter& writer, std::string_view content_type, const std::string& body,
          std::size_t piece = 7) {
    writer.begin(content_type);
    // An empty body makes no receive call at all and goes straight from begin to commit. With
    // 7-byte pieces even the start of a file, such as "<!DOCTYPE", is split over two calls, so
    // recognising a body can't rely on the first piece alone.
    for (std::size_t at = 0; at < body.size(); at += piece) {
        writer.receive(std::string_view(body).substr(at, piece));
    }
    writer.commit();
}

// Directory order is unspecified, so the result suits comparison with one name or none.
std::vector<std::string> files_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

TEST(DriveFileWriter, WholePhotoReplacesTheTargetAndLeavesNothingAside) {
    testing::TempFolder folder;
    const std::string photo = testing::make_jpeg(64, 48);
    testing::write_file(folder / "a.jpg", "older bytes");
    // A listed size of 0 has to count as no size. Taken literally, it would make the photo larger
    // than listed.
    for (const std::optional<long long> listed :
         {std::optional<long long>(), std::optional<long long>(0),
          std::optional<long long>(static_cast<long long>(photo.size()))}) {
        // The writer is still alive when the folder is inspected, so commit itself has to clear
        // any partial file; leaving that to the destructor would fail here.
        DriveFileWriter writer(folder / "a.jpg", listed);
        save(writer, "image/jpeg", photo);
        EXPECT_EQ(testing::read_file(folder / "a.jpg"), photo);
        EXPECT_EQ(files_in(folder.path()), std::vector<std::string>{"a.jpg"});
    }
}

TEST(DriveFileWriter, RefusedBodiesLeaveNoFileAndAreNotRetried) {
    const std::string photo = testing::make_jpeg(64, 48);
    struct Case {
        std::string label;
        std::string content_type;
        std::string body;
        std::optional<long long> listed;
        std::string message_part;
    };
    // The first two messages name the content type. The next two bodies come with other types and
    // are refused for their bytes, so a type such as image/jpeg is not enough. The last case lists
    // one byte less than the photo has.
    const std::vector<Case> cases = {
        {"sign-in page",
         "text/html; charset=utf-8",
         "<html><body>Sign in</body></html>",
         {},
         "web page or data (text/html)"},
        {"error as JSON", "application/json", R"({"error": "quota"})", {}, "(application/json)"},
        {"page sent as an image",
         "image/jpeg",
         "<!DOCTYPE html><html>" + std::string(100, ' '),
         {},
         "not a photo"},
        {"short and no photo", "application/octet-stream", "GIF8", {}, "not a photo"},
        {"empty", "image/jpeg", "", {}, "Downloaded an empty file from Google Drive"},
        {"longer than listed", "image/jpeg", photo, static_cast<long long>(photo.size()) - 1,
         "larger than the"},
    };
    for (const Case& c : cases) {
        testing::TempFolder folder;
        try {
            // The writer lives inside the try block, so it is destroyed before the folder is
            // checked, whether it threw or not.
            DriveFileWriter writer(folder / "a.jpg", c.listed);
            save(writer, c.content_type, c.body);
            ADD_FAILURE() << c.label << ": expected a refusal";
        } catch (const Failure& failure) {
            EXPECT_THAT(failure.what(), HasSubstr(c.message_part)) << c.label;
            EXPECT_EQ(failure_kind_of(failure), FailureKind::permanent) << c.label;
        }
        EXPECT_TRUE(files_in(folder.path()).empty()) << c.label;
    }
}

// A body cut short (a relay that lost its upstream ends it cleanly) is no photo to upload: it
// fails, leaves nothing, and may come whole on the next try.
TEST(DriveFileWriter, ShortBodiesFailAsTransientAndLeaveNoFile) {
    const std::string photo = testing::make_jpeg(64, 48);
    const std::string half = photo.substr(0, photo.size() / 2);
    struct Case {
        std::string label;
        std::optional<long long> listed;
        std::string message;
    };
    // A usable listed size decides first and gives a message with both byte counts. Without one,
    // the cut shows only because the photo's own data stops early, and a listing of 1000000000000
    // bytes is treated like none.
    const std::vector<Case> cases = {
        {"shorter than listed", static_cast<long long>(photo.size()),
         "The download ended early: " + std::to_string(half.size()) + " of the " +
             std::to_string(photo.size()) + " bytes that Google Drive lists for it arrived."},
        {"no size listed, the photo ends early", std::nullopt, PHOTO_ENDS_EARLY},
        {"listed beyond the cap, the photo ends early", 1000000000000LL, PHOTO_ENDS_EARLY},
    };
    for (const Case& c : cases) {
        testing::TempFolder folder;
        // Only the transient type is caught; a permanent Failure would escape the loop and fail
        // the test.
        try {
            DriveFileWriter writer(folder / "a.jpg", c.listed);
            save(writer, "image/jpeg", half);
            ADD_FAILURE() << c.label << ": expected a failure";
        } catch (const TransientFailure& failure) {
            EXPECT_EQ(failure.what(), c.message) << c.label;
        }
        EXPECT_TRUE(files_in(folder.path()).empty()) << c.label;
    }
}

TEST(DriveFileWriter, FailedWriteLeavesNoFile) {
#ifdef _WIN32
    GTEST_SKIP() << "stands in for a full disk with a POSIX file size limit (RLIMIT_FSIZE)";
#else
    testing::TempFolder folder;
    // A file size limit makes the write stop part way, as a full disk would.
    std::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write past the limit fails with an error the writer can report; the
    // signal's default action would end the test process.
    rlimit old_limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    rlimit small = old_limit;
    // Only the soft limit is lowered, so the process may raise it again without special rights.
    // The body has at least 100000 bytes and can't fit in 4096.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string message;
    try {
        DriveFileWriter writer(folder / "big.jpg", std::nullopt);
        save(writer, "image/jpeg", testing::make_noise_jpeg_of_at_least(100000), 65536);
    } catch (const Failure& failure) {
        message = failure.what();
    }
    // Restored before any check, because the limit holds for the whole process and would also hit
    // later files.
    setrlimit(RLIMIT_FSIZE, &old_limit);

    EXPECT_THAT(message, HasSubstr("Could not save the downloaded file"));
    // The kind is read from the message text here, so the system's error wording in it must not
    // look like something worth a retry.
    EXPECT_EQ(message_failure_kind(message), FailureKind::permanent) << message;
    EXPECT_TRUE(files_in(folder.path()).empty());

    // Construction does not touch the disk in a way that fails; begin reports the missing folder
    // before any byte arrives, and does not create it.
    DriveFileWriter into_missing_folder(folder / "missing" / "a.jpg", std::nullopt);
    EXPECT_THROW(into_missing_folder.begin("image/jpeg"), Failure);
    EXPECT_FALSE(fs::exists(folder / "missing"));
#endif
}

}  // namespace
}  // namespace lumora
