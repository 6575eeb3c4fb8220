// A Drive import while the local service is away: the downloads hold with the uploads, on one
// hold of the run, and go again once the service answers; after the limit the rest fail.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "core/upload/progress_lines.h"
#include "core/upload/service_wait.h"
#include "drive_fixture.h"
#include "support/fake_time.h"

namespace lumora::testing {
namespace {

using ::testing::HasSubstr;

const std::string LOST_PREFIX = "Connection lost — ";
const std::string BACK_LINE = "Connection back — carrying on with the upload.";

class DriveOutageTest : public DriveImportTest {
  protected:
    // The run on a clock that only its sleeps move; `on_record` sees every record first.
    UploadRunRequest outage_request() {
        UploadRunRequest run = request();
        run.clock = time.clock();
        run.sleep = time.sleep();
        const ProgressSink lines_sink = run.progress;
        run.progress = [this, lines_sink](const ProgressRecord& record) {
            if (on_record) on_record(record);
            lines_sink(record);
        };
        return run;
    }

    // Photos IMG_1.jpg … IMG_<count>.jpg in the shared folder, each different.
    std::vector<DriveRecord> add_photos(int count) {
        for (int i = 1; i <= count; ++i) add_photo("IMG_" + std::to_string(i) + ".jpg", 60 + i);
        return scan();
    }

    std::map<std::string, int> once_each(int count) {
        std::map<std::string, int> once;
        for (int i = 1; i <= count; ++i) once["IMG_" + std::to_string(i) + ".jpg"] = 1;
        return once;
    }

    FakeTime time;
    std::function<void(const ProgressRecord&)> on_record;
};

// The service stops once two photos have landed: the downloads still to come find it away. They
// hold with the uploads (one "Connection lost" for the run), and once the service is back every
// photo is downloaded and stored exactly once.
TEST_F(DriveOutageTest, DownloadsRideOutAStoppedServiceWithTheUploads) {
    const int count = 12;
    const std::vector<DriveRecord> records = add_photos(count);
    UploadRunRequest run = outage_request();
    run.settings.upload_retries = 4;

    // 0: running; 1: stopped; 2: held; 3: started again.
    std::atomic<int> phase{0};
    on_record = [&](const ProgressRecord& record) {
        // Reported on a download thread while the downloads' results wait: the later downloads
        // start only once the service is gone.
        if (is_event<progress::FileDownloaded>(record.event) &&
            record.figures.downloads.done == 2 && phase.load() == 0) {
            server_.stop();
            phase = 1;
        }
        if (is_event<progress::ConnectionLost>(record.event)) {
            int stopped = 1;
            phase.compare_exchange_strong(stopped, 2);
        }
    };
    // The hold's first wait brings the service back; every sleep from then on waits for the
    // restart, wherever it began, so that the hold's waits cannot give up before it is back.
    std::once_flag restart;
    time.on_sleep = [&](double) {
        if (phase.load() < 2) return;
        std::call_once(restart, [&] {
            server_.restart();
            phase = 3;
        });
    };

    const UploadSummary summary = import(records, run);

    EXPECT_EQ(phase.load(), 3);
    EXPECT_EQ(summary.uploaded, count);
    EXPECT_EQ(summary.failed, 0);
    for (const UploadFailure& failure : summary.failures) {
        ADD_FAILURE() << failure.filename << ": " << failure.error;
    }
    EXPECT_EQ(server_.store_counts(), once_each(count));
    EXPECT_EQ(lines_starting_with(LOST_PREFIX), 1u);
    EXPECT_TRUE(saw_line(BACK_LINE));
    EXPECT_EQ(summary.held_times, 1);
    EXPECT_GT(summary.held_seconds, 0);
    // Every download was counted once, none failed.
    for (int k = 1; k <= count; ++k) {
        EXPECT_EQ(lines_starting_with("[" + std::to_string(k) + "/" + std::to_string(count) +
                                      "] Downloaded "),
                  1u)
            << k;
    }
    EXPECT_TRUE(leftovers().empty());
}

// The same import while the port accepts and closes every connection in its TLS handshake: an
// outage all the same, ridden out on one hold, every photo once.
TEST_F(DriveOutageTest, DownloadsRideOutAPortThatClosesInTheHandshake) {
    const int count = 10;
    const std::vector<DriveRecord> records = add_photos(count);
    UploadRunRequest run = outage_request();
    std::atomic<bool> cut{false};
    on_record = [&](const ProgressRecord& record) {
        if (is_event<progress::FileDownloaded>(record.event) &&
            record.figures.downloads.done == 2 && !cut.exchange(true)) {
            server_.cut_handshakes(8);
        }
    };

    const UploadSummary summary = import(records, run);

    EXPECT_EQ(summary.uploaded, count);
    EXPECT_EQ(summary.failed, 0);
    for (const UploadFailure& failure : summary.failures) {
        ADD_FAILURE() << failure.filename << ": " << failure.error;
    }
    EXPECT_EQ(server_.store_counts(), once_each(count));
    EXPECT_EQ(server_.handshakes_cut(), 8);
    EXPECT_EQ(lines_starting_with(LOST_PREFIX), 1u);
    EXPECT_TRUE(saw_line(BACK_LINE));
    EXPECT_EQ(summary.held_times, 1);
}

// A service that stays away: the downloads hold for the run's limit, once, and then every photo
// not yet stored fails with what the service's absence looked like; nothing waits again.
TEST_F(DriveOutageTest, AfterTheLimitTheDownloadsStillToComeFail) {
    const int count = 6;
    const std::vector<DriveRecord> records = add_photos(count);
    UploadRunRequest run = outage_request();
    run.settings.upload_workers = 1;
    std::atomic<bool> stopped{false};
    on_record = [&](const ProgressRecord& record) {
        if (is_event<progress::FileDownloaded>(record.event) && !stopped.exchange(true)) {
            server_.stop();
        }
    };

    const UploadSummary summary = import(records, run);

    EXPECT_EQ(summary.uploaded + summary.failed, count);
    EXPECT_GE(summary.failed, count - 4);  // at most the first downloads were under way
    for (const UploadFailure& failure : summary.failures) {
        EXPECT_THAT(failure.error, HasSubstr("cannot be reached")) << failure.filename;
    }
    EXPECT_EQ(lines_starting_with(LOST_PREFIX), 1u);
    EXPECT_FALSE(saw_line(BACK_LINE));
    EXPECT_EQ(summary.held_times, 1);
    EXPECT_GE(summary.held_seconds, SERVICE_WAIT_LIMIT_SECONDS);
    EXPECT_LT(time.now() - 1000, SERVICE_WAIT_LIMIT_SECONDS + 60);
    EXPECT_TRUE(leftovers().empty());
}

}  // namespace
}  // namespace lumora::testing
