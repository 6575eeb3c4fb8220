/*
 * Uploads a folder of 200 photos to a server that fails a share of the requests at random, and
 * checks that the books balance. SetUp creates the photos and switches the faults on, and request
 * builds a run with a chosen number of retries. One test expects the retries to bring every photo
 * through; the other runs without them, turns the faults off and expects a second run to send just
 * what failed. Both compare the run's summary with what the server itself recorded.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/net/service.h"
#include "core/upload/progress_lines.h"
#include "core/upload/upload_folder.h"
#include "support/devserver_fixture.h"
#include "support/sample_images.h"
#include "support/temp_folder.h"
#include "support/upload_recorders.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

const std::string EVENT = "12345678";
const std::string EMAIL = "ph@example.com";
constexpr int PHOTOS = 200;
// With this seed no ten successive uploads hold five faults, so five attempts of one file
// never all meet a fault while two workers share the fault sequence.
constexpr unsigned FAULT_SEED = 4;

// A folder of 200 small photos and a service that answers a fifth of the uploads with 503 or
// drops the connection.
class FlakyService : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string photo = testing::make_jpeg(48, 36);
        for (int i = 0; i < PHOTOS; ++i) {
            char name[32];
            // The number runs through all four folders, so no file name occurs twice: photo 7
            // becomes set3/img_007.jpg. That matters because the server's records are compared by
            // bare name, without the folder.
            std::snprintf(name, sizeof name, "set%d/img_%03d.jpg", i % 4, i);
            testing::write_file(folder / name, photo);
        }
        // At a rate of 0.2, about 40 of 200 first attempts are expected to fail. The fixed seed
        // belongs to this rate and photo count, so changing either calls for a fresh look at the
        // seed.
        server.random_faults(UPLOAD_FILE_PATH, 0.2,
                             nlohmann::json::array({{{"status", 503}}, {{"drop", true}}}),
                             FAULT_SEED);
    }
    UploadRunRequest request(long long retries) {
        Settings settings = server.settings();
        settings.upload_retries = retries;
        // The list of uploaded names is empty in every request built here, so a rerun that skips
        // photos cannot have learned of them from this field.
        Json validation = {{"event_name", "Test Event"},
                           {"photographer_name", "Pat Photographer"},
                           {"photo_quality", "2mb"},
                           {"uploaded_filenames", Json::array()}};
        UploadRunRequest request;
        request.assignment = read_assignment(validation, EVENT, EMAIL);
        request.progress = progress_lines_to(lines.callback());
        request.cancel_check = [] { return false; };
        request.settings = settings;
        request.sleep = sleeps.callback();
        return request;
    }
    // Being a set, it counts a name once however often it was stored; repeated storing is checked
    // through store_counts instead.
    std::set<std::string> stored() const {
        const auto names = server.uploaded_names(EVENT, EMAIL);
        return {names.begin(), names.end()};
    }

    testing::DevServer server;
    testing::TempFolder folder;
    testing::LineRecorder lines;
    testing::SleepRecorder sleeps;
};

TEST_F(FlakyService, WithRetriesEveryPhotoArrives) {
    const UploadSummary summary = upload_folder(folder.path(), request(4));
    EXPECT_EQ(summary.uploaded, PHOTOS);
    EXPECT_EQ(summary.failed, 0);
    for (const UploadFailure& failure : summary.failures) {
        ADD_FAILURE() << failure.filename << ": " << failure.error;
    }
    EXPECT_EQ(stored().size(), static_cast<std::size_t>(PHOTOS));
    // More requests than photos proves that faults did occur; without this the test could pass on
    // a server that never failed.
    EXPECT_GT(server.requests(UPLOAD_FILE_PATH).size(), static_cast<std::size_t>(PHOTOS));
    EXPECT_FALSE(sleeps.waits().empty());
    // A photo gets one counted line however many attempts it took.
    EXPECT_EQ(lines.starting_with("[").size(), static_cast<std::size_t>(PHOTOS));
}

TEST_F(FlakyService, WithoutRetriesEveryPhotoIsAccountedForAndARerunSendsTheRest) {
    const UploadSummary first = upload_folder(folder.path(), request(0));
    // Each photo ends in exactly one of the three counts.
    EXPECT_EQ(first.uploaded + first.failed + first.skipped, PHOTOS);
    EXPECT_GT(first.failed, 0);
    EXPECT_EQ(first.failures.size(), static_cast<std::size_t>(first.failed));
    // No photo is stored twice: not by a retry, nor after a lost answer.
    for (const auto& [name, times] : server.store_counts()) EXPECT_EQ(times, 1) << name;
    std::set<std::string> failed_names;
    for (const UploadFailure& failure : first.failures) {
        EXPECT_FALSE(failure.error.empty());
        // A failure may name the photo with its folder, while the server logs the bare file name,
        // so the folder is cut off before the two are compared.
        failed_names.insert(fs::path(failure.filename).filename().string());
    }
    EXPECT_EQ(failed_names.size(), first.failures.size());
    EXPECT_EQ(stored().size(), static_cast<std::size_t>(first.uploaded));

    // The faults must be off, as the second run has no retries either, and the log is emptied so
    // that it holds the second run's requests alone.
    server.reset_faults();
    server.clear_requests();
    const UploadSummary second = upload_folder(folder.path(), request(0));
    std::set<std::string> resent;
    for (const auto& entry : server.requests(UPLOAD_FILE_PATH)) resent.insert(entry["file_name"]);
    EXPECT_EQ(resent, failed_names);
    // The set above hides repeats, so the count is compared too: no photo was sent twice.
    EXPECT_EQ(server.requests(UPLOAD_FILE_PATH).size(), failed_names.size());
    // If the first run stored 160 photos and failed 40, this one has to skip 160 and upload 40.
    EXPECT_EQ(second.skipped, first.uploaded);
    EXPECT_EQ(second.uploaded, first.failed);
    EXPECT_EQ(second.failed, 0);
    EXPECT_EQ(stored().size(), static_cast<std::size_t>(PHOTOS));
}

}  // namespace
}  // namespace lumora
