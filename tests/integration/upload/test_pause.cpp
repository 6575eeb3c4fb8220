// A paused run starts no new transfer, lets the one under way finish, says so on every record,
// and sends everything once resumed; Cancel ends it while paused. A run whose every photo under
// way waits out a back-off says which photo, which attempt and when.

#include <chrono>
#include <thread>

#include "upload_run_fixture.h"

namespace lumora::testing {
namespace {

class PausedRun : public UploadRunTest {
  protected:
    // Waits (in real time) until a record meets the condition.
    bool wait_for_record(const std::function<bool(const ProgressRecord&)>& condition) {
        for (int i = 0; i < 3000; ++i) {
            {
                std::lock_guard lock(records_mutex);
                for (const ProgressRecord& record : records)
                    if (condition(record)) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    std::size_t uploads_seen() const { return server.requests(UPLOAD_FILE_PATH).size(); }

    PauseSwitchPtr pause = std::make_shared<PauseSwitch>();
};

TEST_F(PausedRun, TheTransferUnderWayFinishesNothingNewStartsAndAllArriveAfterResume) {
    add_photos(3);
    UploadRunRequest run = request(validation_with("original"), 1);
    run.pause = pause;
    // Paused the moment the first photo goes out: that one is under way and finishes.
    on_record = [this](const ProgressRecord& record) {
        if (!record.figures.in_flight.empty()) pause->pause();
    };
    UploadSummary summary;
    std::thread runner([&] { summary = upload_folder(folder.path(), run); });

    ASSERT_TRUE(wait_for_record([](const ProgressRecord& record) {
        return is_event<progress::FileUploaded>(record.event) && record.figures.paused;
    }));
    {
        std::lock_guard lock(records_mutex);
        on_record = nullptr;
    }
    // Held: the next photo waits however long the pause lasts.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(uploads_seen(), 1U);
    {
        std::lock_guard lock(records_mutex);
        EXPECT_EQ(format_status_line(records.back().figures),
                  "Paused — 1 / 3 photos · Resume to carry on");
    }

    pause->resume();
    runner.join();
    EXPECT_FALSE(summary.cancelled);
    EXPECT_EQ(summary.uploaded, 3);
    EXPECT_EQ(sent_counts(), (std::map<std::string, int>{
                                 {"IMG_100.jpg", 1}, {"IMG_101.jpg", 1}, {"IMG_102.jpg", 1}}));
    std::lock_guard lock(records_mutex);
    EXPECT_FALSE(records.back().figures.paused);
}

TEST_F(PausedRun, CancelEndsAPausedRunWithNothingSent) {
    add_photos(2);
    UploadRunRequest run = request(validation_with("original"), 2);
    run.pause = pause;
    pause->pause();
    UploadSummary summary;
    std::thread runner([&] { summary = upload_folder(folder.path(), run); });
    ASSERT_TRUE(wait_for_record(
        [](const ProgressRecord& record) { return is_event<progress::Starting>(record.event); }));
    cancel = true;
    runner.join();

    EXPECT_TRUE(summary.cancelled);
    EXPECT_EQ(summary.uploaded + summary.failed, 0);
    EXPECT_EQ(uploads_seen(), 0U);
}

TEST_F(PausedRun, EveryPhotoWaitingOutABackOffNamesItsNextAttempt) {
    add_photos(1);
    server.script(UPLOAD_FILE_PATH, Json::array({{{"status", 500}}, {{"status", 500}}}));
    UploadRunRequest run = request(validation_with("original"), 1);
    run.settings.upload_retries = 3;

    const UploadSummary summary = upload_folder(folder.path(), run);

    EXPECT_EQ(summary.uploaded, 1);
    std::vector<std::string> lines;
    for (const ProgressRecord& record : records) {
        if (!record.figures.retrying) continue;
        const std::string line = format_status_line(record.figures);
        if (lines.empty() || lines.back() != line) lines.push_back(line);
    }
    // Once a whole second, counting down, for each of the two waits.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Retrying IMG_100.jpg — attempt 2 of 4 in 2 s · 0 / 1 photos",
                         "Retrying IMG_100.jpg — attempt 2 of 4 in 1 s · 0 / 1 photos",
                         "Retrying IMG_100.jpg — attempt 3 of 4 in 4 s · 0 / 1 photos",
                         "Retrying IMG_100.jpg — attempt 3 of 4 in 3 s · 0 / 1 photos",
                         "Retrying IMG_100.jpg — attempt 3 of 4 in 2 s · 0 / 1 photos",
                         "Retrying IMG_100.jpg — attempt 3 of 4 in 1 s · 0 / 1 photos",
                     }));
    // Sending again ends the wait: the last record says what the run does now.
    EXPECT_FALSE(records.back().figures.retrying);
    // Each wait ends when its attempt goes, not when the attempt has ended: after each wait a
    // record without it follows (two waits, two attempts under way).
    std::vector<bool> waits;
    for (const ProgressRecord& record : records) {
        const bool waiting = record.figures.retrying.has_value();
        if ((waits.empty() && waiting) || (!waits.empty() && waits.back() != waiting)) {
            waits.push_back(waiting);
        }
    }
    EXPECT_EQ(waits, (std::vector<bool>{true, false, true, false}));
}

}  // namespace
}  // namespace lumora::testing
