// Cancel is obeyed at once: a photo waiting to be tried again is not sent again, and the run
// ends without counting the photo as failed. A photo whose body went out whole gets a moment to
// answer, so the report says what the service holds, but a service that keeps silent does not
// hold Cancel up.

#include <thread>

#include "upload_run_fixture.h"

namespace lumora::testing {
namespace {

class CancelledRun : public UploadRunTest {};

TEST_F(CancelledRun, CancelDuringABackOffWaitSendsNothingMore) {
    add_photos(1);
    server.script(UPLOAD_FILE_PATH, Json::array({{{"status", 503}}}));
    UploadRunRequest run = request(validation_with("original"), 1);
    run.settings.upload_retries = 4;
    time.on_sleep = [&](double) { cancel = true; };
    const double started = time.now();

    const UploadSummary summary = upload_folder(folder.path(), run);

    EXPECT_TRUE(summary.cancelled);
    EXPECT_EQ(summary.failed, 0);
    EXPECT_EQ(summary.uploaded, 0);
    EXPECT_EQ(sent_counts(), (std::map<std::string, int>{{"IMG_100.jpg", 1}}));
    // One slice of the 2 s wait, not the wait.
    EXPECT_LE(time.now() - started, 0.5);
}

// Cancels as soon as the service has the photo's whole body (it logs a request once it has read
// it, before it answers).
class CancelAfterTheBody : public UploadRunTest {
  protected:
    UploadSummary run_cancelled_after_body() {
        std::thread canceller([&] {
            while (server.requests(UPLOAD_FILE_PATH).empty()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            cancel = true;
        });
        const UploadSummary summary =
            upload_folder(folder.path(), request(validation_with("original"), 1));
        canceller.join();
        return summary;
    }
};

TEST_F(CancelAfterTheBody, AnAnswerThatComesSoonIsCountedAsTheServiceHoldsIt) {
    add_photos(1);
    server.script(UPLOAD_FILE_PATH, Json::array({{{"delay_ms", 200}}}));

    const UploadSummary summary = run_cancelled_after_body();

    EXPECT_TRUE(summary.cancelled);
    EXPECT_EQ(server.store_counts(), (std::map<std::string, int>{{"IMG_100.jpg", 1}}));
    EXPECT_EQ(summary.uploaded, 1);
}

TEST_F(CancelAfterTheBody, AServiceThatKeepsSilentDoesNotHoldCancelUp) {
    add_photos(1);
    server.script(UPLOAD_FILE_PATH, Json::array({{{"delay_ms", 60000}}}));

    const UploadSummary summary = run_cancelled_after_body();

    // Ended long before the answer could come: nothing is counted that the run cannot know.
    EXPECT_TRUE(summary.cancelled);
    EXPECT_EQ(summary.uploaded, 0);
    EXPECT_EQ(summary.failed, 0);
}

}  // namespace
}  // namespace lumora::testing
