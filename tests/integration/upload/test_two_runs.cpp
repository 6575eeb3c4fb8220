// Two runs of this user at once (the window beside lumora-upload, a watch beside either), to one
// event for one photographer: the second waits for the first's claim, then decides its photos
// against what the first stored. No photo goes twice, none is overwritten.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/upload/upload_ledger.h"
#include "core/upload/upload_session.h"
#include "integration/upload/upload_run_fixture.h"

namespace lumora {
namespace {

using ::testing::Contains;
using ::testing::Each;
using testing::EMAIL;
using testing::EVENT;
using ::testing::Field;
using ::testing::HasSubstr;
using testing::validation_with;

namespace fs = std::filesystem;

constexpr int PHOTOS = 6;
const std::string WAITING = "Another run on this computer is sending photos to this event";

class TwoRuns : public testing::UploadRunTest {
  protected:
    // A run as a program of its own would make it: its own ledger object on the shared file.
    UploadRunRequest run(const std::string& holder) {
        UploadRunRequest result = request(validation_with("2mb"));
        result.ledger = std::make_shared<UploadLedger>(ledger->file());
        result.claims_folder = claims.path();
        result.holder = holder;
        if (change_runs) change_runs(result);
        return result;
    }
    std::vector<RunFile> photos_in(const testing::TempFolder& card, int seed) {
        std::vector<RunFile> files;
        for (const std::string& name : all_names(PHOTOS)) {
            testing::write_file(card / name, testing::make_jpeg(64 + seed, 48 + seed));
            files.push_back({card / name, name});
        }
        return files;
    }
    // Runs `second` while `first` holds its claim: the second must say that it waits, and it
    // goes on only once the first has finished.
    std::pair<UploadSummary, UploadSummary> at_once(const std::vector<RunFile>& first_photos,
                                                    const std::vector<RunFile>& second_photos) {
        std::promise<void> second_waits;
        std::once_flag said;
        {
            std::lock_guard lock(records_mutex);
            on_record = [&](const ProgressRecord& record) {
                const auto* notice = std::get_if<progress::Notice>(&record.event);
                if (notice != nullptr && notice->line.find(WAITING) != std::string::npos) {
                    std::call_once(said, [&] { second_waits.set_value(); });
                }
            };
        }
        std::promise<void> first_done;
        std::shared_future<void> first_finished = first_done.get_future().share();
        UploadRunRequest second_run = run("the second run");
        second_run.sleep = [first_finished](double) { first_finished.wait(); };

        UploadSession first("first card", run("the first run"));
        UploadSession second("second card", second_run);
        first.add(first_photos);
        std::thread second_thread([&] { second.add(second_photos); });
        // A bound for a run that never waits (the fault under test), so that it fails, not hangs.
        if (second_waits.get_future().wait_for(std::chrono::seconds(60)) !=
            std::future_status::ready) {
            ADD_FAILURE() << "the second run did not wait for the first";
        }
        const UploadSummary first_summary = first.finish();
        first_done.set_value();
        second_thread.join();
        return {first_summary, second.finish()};
    }

    // One folder sent by two runs at once: each photo is stored once, the second run skips them
    // all.
    void one_folder_twice() {
        const std::vector<RunFile> photos = photos_in(folder, 0);

        const auto [first, second] = at_once(photos, photos);

        EXPECT_EQ(first.uploaded, PHOTOS);
        EXPECT_EQ(second.skipped, PHOTOS);
        EXPECT_EQ(second.uploaded, 0);
        EXPECT_EQ(second.failed, 0);
        EXPECT_EQ(server.store_counts(), once_each(PHOTOS));
        EXPECT_THAT(
            lines.lines(),
            Contains(WAITING + " for this photographer: the first run. This run waits until "
                               "it is done, then sends what that run did not."));
        EXPECT_THAT(lines.lines(), Contains("The other run is done; this run goes on."));
    }

    // Two cameras' cards with the same names sent at once: the second run finds the first camera's
    // photos under those names and refuses its own as different photos, as any later run would.
    void two_cameras_at_once() {
        const std::vector<RunFile> first_camera = photos_in(folder, 0);
        const std::vector<RunFile> second_camera = photos_in(second_card, 10);

        const auto [first, second] = at_once(first_camera, second_camera);

        EXPECT_EQ(first.uploaded, PHOTOS);
        EXPECT_EQ(second.uploaded, 0);
        EXPECT_EQ(second.failed, PHOTOS);
        EXPECT_EQ(second.name_taken.size(), static_cast<std::size_t>(PHOTOS));
        EXPECT_THAT(
            second.failures,
            Each(Field(&UploadFailure::error,
                       HasSubstr("A different photo with this name is already on the event"))));
        EXPECT_EQ(server.store_counts(), once_each(PHOTOS));
        for (const RunFile& photo : first_camera) {
            EXPECT_EQ(testing::read_file(server.data_dir() / EVENT / EMAIL / photo.display_name),
                      testing::read_file(photo.path))
                << photo.display_name;
        }
    }

    testing::TempFolder claims;
    testing::TempFolder second_card;
    std::function<void(UploadRunRequest&)> change_runs;  // applied to every run's request
};

// A real service's list may lag behind its stores: the first run's photos count for the second
// even while the list does not show them.
const nlohmann::json LAGGING_LIST = {{"lag_seconds", 600}};

TEST_F(TwoRuns, OneFolderTwiceAtOnceSendsEachPhotoOnce) {
    one_folder_twice();
}

TEST_F(TwoRuns, OneFolderTwiceAtOnceWhileTheListLags) {
    server.set_list_view(LAGGING_LIST);
    one_folder_twice();
}

// Names a source asked for before its run (a Drive import's) are stale once the run has waited
// for another: it asks again, and without a ledger to tell what the other run stored the list is
// all it has.
TEST_F(TwoRuns, NamesTheSourceAskedAreAskedAgainAfterTheWait) {
    change_runs = [](UploadRunRequest& run) {
        run.ledger = nullptr;
        run.names_asked = std::make_shared<const std::set<std::string>>();
    };
    one_folder_twice();
}

TEST_F(TwoRuns, TwoCamerasWithTheSameNamesNeverOverwriteEachOther) {
    two_cameras_at_once();
}

TEST_F(TwoRuns, TwoCamerasNeverOverwriteEachOtherWhileTheListLags) {
    server.set_list_view(LAGGING_LIST);
    two_cameras_at_once();
}

// The first run's check of its uploads can take a while (its waits for a list behind the
// stores): the second run decides and sends meanwhile instead of waiting for it.
TEST_F(TwoRuns, TheSecondRunDoesNotWaitForTheFirstRunsCheck) {
    server.set_list_view(LAGGING_LIST);
    const std::vector<RunFile> photos = photos_in(folder, 0);
    std::promise<void> second_done;
    const std::shared_future<void> second_finished = second_done.get_future().share();
    std::atomic<bool> gave_up{false};
    std::atomic<int> check_waits{0};
    UploadRunRequest first_run = run("the first run");
    // The check's waits last until the second run has finished (a bound for the fault under
    // test, a second run that waits for the check, so that it fails instead of hanging).
    first_run.sleep = [&](double) {
        ++check_waits;
        if (gave_up) return;
        if (second_finished.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            gave_up = true;
            ADD_FAILURE() << "the second run waited for the first run's check";
        }
    };
    UploadRunRequest second_run = run("the second run");
    second_run.sleep = [](double) { std::this_thread::yield(); };

    UploadSession first("first card", first_run);
    UploadSession second("second card", second_run);
    first.add(photos);
    UploadSummary by_first;
    std::thread first_end([&] { by_first = first.finish(); });
    second.add(photos);
    const UploadSummary by_second = second.finish();
    second_done.set_value();
    first_end.join();

    EXPECT_GT(check_waits, 0);
    EXPECT_EQ(by_first.uploaded, PHOTOS);
    EXPECT_EQ(by_first.failed, 0);
    EXPECT_EQ(by_second.skipped, PHOTOS);
    EXPECT_EQ(server.store_counts(), once_each(PHOTOS));
}

// A watch holds the claim only while a hand-over of its photos is under way: a run started while
// it waits for new photos goes on at once, and the watch's next photos wait for that run.
TEST_F(TwoRuns, AWatchLetsGoBetweenHandOvers) {
    const std::vector<RunFile> photos = photos_in(folder, 0);
    UploadSession watch("watched folder", run("the watch"));
    watch.add({photos.begin(), photos.begin() + 3});
    watch.wait_until_idle();

    UploadRunRequest window_run = run("the window");
    window_run.sleep = [](double) { ADD_FAILURE() << "the run waited for an idle watch"; };
    UploadSession window("card", window_run);
    window.add(photos);
    const UploadSummary by_window = window.finish();
    EXPECT_EQ(by_window.skipped, 3);
    EXPECT_EQ(by_window.uploaded, PHOTOS - 3);

    watch.add({photos.begin() + 3, photos.end()});
    watch.wait_until_idle();
    const UploadSummary by_watch = watch.finish();
    EXPECT_EQ(by_watch.uploaded, 3);
    EXPECT_EQ(by_watch.skipped, PHOTOS - 3);
    EXPECT_EQ(server.store_counts(), once_each(PHOTOS));
}

// Cancel ends the wait for the other run; nothing of the waiting run is sent.
TEST_F(TwoRuns, CancelEndsTheWait) {
    const std::vector<RunFile> photos = photos_in(folder, 0);
    UploadSession first("first card", run("the first run"));
    first.add(photos);

    std::atomic<bool> second_cancelled{false};
    UploadRunRequest second_run = run("the second run");
    second_run.cancel_check = [&] { return second_cancelled.load(); };
    second_run.sleep = [&](double) { second_cancelled = true; };
    UploadSession second("second card", second_run);
    second.add(photos);
    const UploadSummary cancelled = second.finish();

    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_EQ(cancelled.uploaded + cancelled.skipped + cancelled.failed, 0);
    EXPECT_EQ(first.finish().uploaded, PHOTOS);
    EXPECT_EQ(server.store_counts(), once_each(PHOTOS));
}

}  // namespace
}  // namespace lumora
