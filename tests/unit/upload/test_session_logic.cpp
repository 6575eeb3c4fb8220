// The session's logic against an in-process service: what it sends, holds, settles and counts.
// The same behaviours over the wire are tried against the local TLS service
// (tests/integration/upload).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/net/assignment.h"
#include "core/upload/progress_lines.h"
#include "core/upload/upload_run.h"
#include "support/fake_time.h"
#include "support/fake_upload_service.h"
#include "support/sample_images.h"
#include "support/temp_folder.h"
#include "support/upload_recorders.h"

namespace lumora {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using Answer = testing::FakeUploadService::Answer;

class SessionLogic : public ::testing::Test {
  protected:
    // IMG_100.jpg, IMG_101.jpg, ... in the test's folder.
    std::vector<RunFile> photos(int count) {
        std::vector<RunFile> files;
        for (int i = 0; i < count; ++i) {
            const std::string name = "IMG_" + std::to_string(100 + i) + ".jpg";
            testing::write_file(folder / name, testing::make_jpeg(64, 48));
            files.push_back({folder / name, name});
        }
        return files;
    }
    UploadSummary run(const std::vector<RunFile>& files, int workers = 1) {
        UploadRunRequest request;
        request.assignment = testing::original_size_assignment();
        request.settings.upload_workers = workers;
        request.settings.upload_retries = 0;
        request.sleep = time.sleep();
        request.clock = time.clock();
        request.cancel_check =
            cancel_check ? cancel_check : CancelFn([this] { return cancel.load(); });
        request.pause = pause;
        request.progress = progress_lines_to(lines.callback());
        request.service = service;
        return run_upload(files, folder.path().string(), request);
    }
    static std::map<std::string, int> each(std::initializer_list<int> sends) {
        std::map<std::string, int> counts;
        int i = 0;
        for (int sent : sends) {
            if (sent != 0) counts["IMG_" + std::to_string(100 + i) + ".jpg"] = sent;
            ++i;
        }
        return counts;
    }

    testing::TempFolder folder;
    testing::FakeTime time;
    testing::LineRecorder lines;
    std::atomic<bool> cancel{false};
    CancelFn cancel_check;  // instead of `cancel`
    PauseSwitchPtr pause;
    std::shared_ptr<testing::FakeUploadService> service =
        std::make_shared<testing::FakeUploadService>();
};

TEST_F(SessionLogic, NamesTheServiceHoldsAreSkippedAndTheRestSentOnce) {
    service = std::make_shared<testing::FakeUploadService>(std::set<std::string>{"IMG_101.jpg"});
    const UploadSummary summary = run(photos(3), 2);
    EXPECT_EQ(summary.uploaded, 2);
    EXPECT_EQ(summary.skipped, 1);
    EXPECT_EQ(service->sends(), each({1, 0, 1}));
}

// A lost answer is settled by the service's list after the sending: shown, it counts; missing
// while a later store is shown, it goes again; with nothing after it to tell, it fails in words
// rather than going twice.
TEST_F(SessionLogic, LostAnswersAreSettledByTheList) {
    struct Case {
        const char* what;
        int nth;  // the send whose answer is lost
        Answer answer;
        long long uploaded;
        long long failed;
        int sends;
    };
    const std::vector<Case> cases = {
        {"stored, answer lost", 1, Answer::StoreAnswerLost, 3, 0, 3},
        {"last stored, answer lost", 3, Answer::StoreAnswerLost, 3, 0, 3},
        {"not stored, later stores shown", 1, Answer::LoseAnswer, 3, 0, 4},
        {"not stored, nothing after it", 3, Answer::LoseAnswer, 2, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        service = std::make_shared<testing::FakeUploadService>();
        service->script_send(c.nth, c.answer);
        const UploadSummary summary = run(photos(3));
        EXPECT_EQ(summary.uploaded, c.uploaded);
        EXPECT_EQ(summary.failed, c.failed);
        EXPECT_EQ(summary.total_files, summary.uploaded + summary.failed + summary.skipped);
        int sends = 0;
        for (const auto& [name, count] : service->sends()) sends += count;
        EXPECT_EQ(sends, c.sends);
        EXPECT_EQ(service->stored().size(), 3u - static_cast<std::size_t>(c.failed));
    }
}

// A lost connection holds the whole run until the service answers, then the photo goes again
// and nothing is lost or counted twice; an error answer fails that photo alone.
TEST_F(SessionLogic, OnePhotosTroubleIsRiddenOutOrFailsItAlone) {
    struct Case {
        const char* what;
        Answer answer;
        long long uploaded;
        long long held_times;
        std::map<std::string, int> sends;
    };
    const std::vector<Case> cases = {
        {"the connection lost", Answer::LoseConnection, 3, 1, each({1, 2, 1})},
        {"an error answer", Answer::Refuse, 2, 0, each({1, 1, 1})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        service = std::make_shared<testing::FakeUploadService>();
        const std::vector<RunFile> files = photos(3);
        service->script("IMG_101.jpg", {c.answer});
        const UploadSummary summary = run(files);
        EXPECT_EQ(summary.uploaded, c.uploaded);
        EXPECT_EQ(summary.failed, 3 - c.uploaded);
        EXPECT_EQ(summary.held_times, c.held_times);
        EXPECT_EQ(service->sends(), c.sends);
        if (c.uploaded == 3) continue;
        ASSERT_EQ(summary.failures.size(), 1u);
        EXPECT_EQ(summary.failures[0].filename, "IMG_101.jpg");
        EXPECT_THAT(summary.failures[0].error, HasSubstr("HTTP 500"));
        EXPECT_THAT(lines.lines(), Contains(HasSubstr("IMG_101.jpg")));
    }
}

// Cancel lets the photo under way end (and counts it as it ended) and starts no other.
TEST_F(SessionLogic, CancelStartsNoFurtherPhoto) {
    service->on_send([this](const std::string&) { cancel = true; });
    const UploadSummary summary = run(photos(4));
    EXPECT_TRUE(summary.cancelled);
    EXPECT_EQ(summary.uploaded, 1);
    EXPECT_EQ(summary.failed, 0);
    EXPECT_EQ(service->sends().size(), 1u);
    EXPECT_EQ(service->stored().size(), 1u);
}

// A paused run starts no transfer, and Cancel still ends the wait.
TEST_F(SessionLogic, APausedRunSendsNothingUntilCancelled) {
    pause = std::make_shared<PauseSwitch>();
    pause->pause();
    std::atomic<int> asked_while_paused{0};
    cancel_check = [&] { return pause->paused() && ++asked_while_paused > 3; };
    const UploadSummary summary = run(photos(2), 2);
    EXPECT_TRUE(summary.cancelled);
    EXPECT_EQ(summary.uploaded, 0);
    EXPECT_TRUE(service->sends().empty());
}

}  // namespace
}  // namespace lumora
