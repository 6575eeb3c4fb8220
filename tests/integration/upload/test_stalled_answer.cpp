// A service that stores a photo and then keeps silent: the status line says what the run waits
// for, and after a minute the list is asked; a photo it shows is counted and its connection
// dropped, instead of holding a worker until the transfer's time-out.

#include <atomic>

#include "upload_run_fixture.h"

namespace lumora::testing {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

class StalledAnswer : public UploadRunTest {
  protected:
    // A clock that moves on by 30 s whenever it is read, so that the minute of waiting passes in
    // a few reads (the run reads it about once a second while it waits).
    UploadRunRequest stalled_request() {
        UploadRunRequest run = request(validation_with("original"), 1);
        run.clock = [this] { return now.fetch_add(30); };
        run.progress = [this, forward = run.progress](const ProgressRecord& record) {
            if (record.figures.awaiting_answer) {
                std::lock_guard lock(status_mutex);
                status_lines.push_back(format_status_line(record.figures));
            }
            forward(record);
        };
        return run;
    }

    std::atomic<double> now{1000};
    std::mutex status_mutex;
    std::vector<std::string> status_lines;
};

TEST_F(StalledAnswer, PhotoTheListShowsIsCountedAndItsConnectionDropped) {
    add_photos(1);
    server.script(UPLOAD_FILE_PATH, Json::array({{{"then_stall", true}}}));

    const UploadSummary summary = upload_folder(folder.path(), stalled_request());

    EXPECT_EQ(summary.uploaded, 1);
    EXPECT_EQ(summary.failed, 0);
    EXPECT_EQ(server.requests(UPLOAD_FILE_PATH).size(), 1u);
    EXPECT_EQ(server.store_counts(), (std::map<std::string, int>{{"IMG_100.jpg", 1}}));
    EXPECT_THAT(lines.lines(),
                Contains("IMG_100.jpg was stored; its answer was lost, so it is not sent again."));
    std::lock_guard lock(status_mutex);
    EXPECT_THAT(status_lines,
                Contains(HasSubstr(" · waiting for the service's answer for IMG_100.jpg — ")));
}

// The list does not show it: the run keeps waiting, up to the transfer's time-out, and never
// sends the photo twice.
TEST_F(StalledAnswer, PhotoTheListDoesNotShowWaitsForTheTimeOut) {
    add_photos(1);
    server.script(UPLOAD_FILE_PATH, Json::array({{{"then_stall", true}}}));
    server.set_list_view({{"empty", true}});
    UploadRunRequest run = stalled_request();
    run.timeout_override_seconds = 3;

    const UploadSummary summary = upload_folder(folder.path(), run);

    EXPECT_EQ(server.requests(UPLOAD_FILE_PATH).size(), 1u);
    EXPECT_EQ(server.store_counts(), (std::map<std::string, int>{{"IMG_100.jpg", 1}}));
    EXPECT_EQ(summary.uploaded + summary.failed, 1);
    // Asked at the run's start, during the wait, and by the check after it.
    EXPECT_GE(server.requests(UPLOADED_FILENAMES_PATH).size(), 3u);
}

}  // namespace
}  // namespace lumora::testing
