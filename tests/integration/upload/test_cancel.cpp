// Cancel is obeyed at once: a photo waiting to be tried again is not sent again, and the run
// ends without counting the photo as failed.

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

}  // namespace
}  // namespace lumora::testing
