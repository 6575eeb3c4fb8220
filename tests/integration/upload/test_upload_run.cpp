// The one upload run: names that collide, a lost connection held and ridden out, cancel during
// the wait, the time limit, and preparation ahead of sending.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/net/service.h"
#include "core/upload/name_collisions.h"
#include "core/upload/progress_lines.h"
#include "core/upload/upload_folder.h"
#include "integration/upload/upload_run_fixture.h"
#include "support/devserver_fixture.h"
#include "support/fake_time.h"
#include "support/sample_images.h"
#include "support/temp_folder.h"
#include "support/upload_recorders.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;

using testing::BACK_LINE;
using testing::EMAIL;
using testing::EVENT;
using testing::LOST_PREFIX;
using testing::SEP;
using testing::validation_with;
using UploadRun = testing::UploadRunTest;

TEST(NameCollisions, LaterPhotosOfANameAreFoundInCollectionOrder) {
    const std::vector<fs::path> files = {"a/IMG_1.JPG", "a/IMG_2.JPG", "b/IMG_1.JPG", "b/img_2.jpg",
                                         "c/IMG_1.JPG"};
    // IMG_1.JPG stands at 0, 2 and 4. Each later photo is paired with the first holder of the
    // name, not with the one just before it, which gives (0, 2) and (0, 4).
    const auto collisions = find_name_collisions(files);
    ASSERT_EQ(collisions.size(), 2u);  // case matters: img_2.jpg is another name
    EXPECT_EQ(collisions[0].first, 0u);
    EXPECT_EQ(collisions[0].later, 2u);
    EXPECT_EQ(collisions[1].first, 0u);
    EXPECT_EQ(collisions[1].later, 4u);
}

TEST_F(UploadRun, LaterPhotoOfANameFailsNamingBothAndIsNeverSent) {
    // The two photos of the same name differ in size, so the bytes stored at the end show which of
    // them was sent.
    const std::string first_bytes = testing::make_jpeg(64, 48);
    testing::write_file(folder / "100CANON" / "IMG_0001.JPG", first_bytes);
    testing::write_file(folder / "101CANON" / "IMG_0001.JPG", testing::make_jpeg(80, 60));
    testing::write_file(folder / "101CANON" / "IMG_0002.JPG", testing::make_jpeg(80, 60));

    const UploadSummary summary = upload_folder(folder.path(), request(validation_with("2mb")));

    // Failures and log lines name a photo by its path below the uploaded folder, with the
    // platform's separator.
    const std::string first = "100CANON" + SEP + "IMG_0001.JPG";
    const std::string later = "101CANON" + SEP + "IMG_0001.JPG";
    EXPECT_EQ(summary.uploaded, 2);
    EXPECT_EQ(summary.failed, 1);
    ASSERT_EQ(summary.failures.size(), 1u);
    EXPECT_EQ(summary.failures[0].filename, later);
    EXPECT_THAT(summary.failures[0].error, HasSubstr(first));
    EXPECT_THAT(summary.failures[0].error, HasSubstr(later));
    // Requests are counted by bare name, so a 1 for IMG_0001.JPG means only one of the two photos
    // was sent.
    EXPECT_EQ(sent_counts(),
              (std::map<std::string, int>{{"IMG_0001.JPG", 1}, {"IMG_0002.JPG", 1}}));
    EXPECT_EQ(testing::read_file(server.data_dir() / EVENT / EMAIL / "IMG_0001.JPG"), first_bytes);
    // The pair is listed before anything is sent.
    const auto all = lines.lines();
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[1], "Same file name twice: " + first + " is sent, " + later +
                          " is not (the event keeps one photo per name).");
    // The refused photo takes the first place in the count, ahead of the two that are uploaded.
    EXPECT_THAT(lines.starting_with("[1/3] FAIL — " + later + ": Not sent: "), SizeIs(1));
}

TEST_F(UploadRun, CollisionIsReportedEvenWhenTheFirstIsAlreadyUploaded) {
    testing::write_file(folder / "a" / "IMG_1.jpg", testing::make_jpeg(64, 48));
    testing::write_file(folder / "b" / "IMG_1.jpg", testing::make_jpeg(64, 48));

    // The validation already lists IMG_1.jpg. The first photo is skipped for that reason, but the
    // second must still fail as a collision and not pass as one more skipped photo.
    const UploadSummary summary =
        upload_folder(folder.path(), request(validation_with("2mb", {"IMG_1.jpg"})));

    EXPECT_EQ(summary.skipped, 1);
    EXPECT_EQ(summary.failed, 1);
    EXPECT_EQ(summary.uploaded, 0);
    EXPECT_THAT(sent_counts(), IsEmpty());
    EXPECT_THAT(lines.lines(), Contains(HasSubstr("[2/2] FAIL — b" + SEP + "IMG_1.jpg: Not sent")));
}

TEST_F(UploadRun, ServiceStoppedMidRunIsRiddenOutAndEveryPhotoArrivesOnce) {
    const int count = 8;
    add_photos(count);
    std::atomic<bool> stopped{false};
    std::atomic<bool> held{false};
    std::mutex went_out_mutex;
    std::set<std::string> went_out;
    on_record = [&](const ProgressRecord& record) {
        std::lock_guard lock(went_out_mutex);
        // Stopped when the fourth photo goes out (its sender waits here), so that photos are
        // still to send whatever pace the counting keeps; the photos counted lag behind those
        // sent, and may all have been sent by the time three are counted.
        went_out.insert(record.figures.in_flight.begin(), record.figures.in_flight.end());
        if (went_out.size() >= 4 && !stopped.exchange(true)) server.stop();
        if (is_event<progress::ConnectionLost>(record.event)) held = true;
    };
    // The first wait of the held run brings the service back. Every sleep from then on waits
    // for the restart, wherever it began: the hold's own waits move the clock without waiting
    // for the service, and could give up before it is back.
    std::once_flag restart;
    time.on_sleep = [&](double) {
        if (held.load()) std::call_once(restart, [&] { server.restart(); });
    };

    // A transfer cut by the stop is retried, and that attempt finds the service gone.
    UploadRunRequest run = request(validation_with("2mb"));
    run.settings.upload_retries = 4;
    const UploadSummary summary = upload_folder(folder.path(), run);

    EXPECT_EQ(summary.uploaded, count);
    EXPECT_EQ(summary.failed, 0);
    for (const UploadFailure& failure : summary.failures) {
        ADD_FAILURE() << failure.filename << ": " << failure.error;
    }
    std::map<std::string, int> once;
    for (const std::string& name : all_names(count)) once[name] = 1;
    EXPECT_EQ(server.store_counts(), once);
    EXPECT_THAT(lines.starting_with(LOST_PREFIX), SizeIs(1));
    EXPECT_THAT(lines.lines(), Contains(BACK_LINE));
    // The counted lines still run from 1 to the total.
    EXPECT_THAT(lines.starting_with("[" + std::to_string(count) + "/"), SizeIs(1));
}

TEST_F(UploadRun, WaitAsksAgainAfterGrowingPausesAndCancelEndsIt) {
    add_photos(3);
    server.stop();  // refused from the start: every photo goes back to the queue
    std::vector<double> countdown;
    on_record = [&](const ProgressRecord& record) {
        if (record.figures.connection == ConnectionState::Lost && record.figures.retry_in_seconds) {
            countdown.push_back(*record.figures.retry_in_seconds);
        }
    };
    time.on_sleep = [&](double) {
        if (time.now() >= 1000 + 9) cancel = true;  // 1 s into the fifth pause
    };

    const UploadSummary summary = upload_folder(folder.path(), request(validation_with("2mb")));

    EXPECT_TRUE(summary.cancelled);
    EXPECT_EQ(summary.uploaded, 0);
    EXPECT_EQ(summary.failed, 0);
    EXPECT_THAT(lines.starting_with(LOST_PREFIX), SizeIs(1));
    EXPECT_THAT(lines.lines(), Not(Contains(BACK_LINE)));
    // A countdown each second: the service is asked every 2 s in the first minute.
    EXPECT_THAT(countdown, ElementsAre(2, 1, 2, 1, 2, 1, 2, 1, 2));
}

TEST_F(UploadRun, AfterTenMinutesWithoutTheServiceTheRestFailWithTheLastMessage) {
    add_photos(4);
    server.stop();

    const UploadSummary summary = upload_folder(folder.path(), request(validation_with("2mb")));

    EXPECT_FALSE(summary.cancelled);
    EXPECT_EQ(summary.uploaded, 0);
    EXPECT_EQ(summary.failed, 4);
    ASSERT_EQ(summary.failures.size(), 4u);
    for (const UploadFailure& failure : summary.failures) {
        // Leaving off the first letter matches both "Connect" and "connect".
        EXPECT_THAT(failure.error, HasSubstr("onnect")) << failure.filename;
    }
    // The ten minutes pass on the fake clock, which starts at 1000. The run must not give up
    // before 600 s, and must do so less than 31 s after that.
    EXPECT_GE(time.now(), 1000 + 600);
    EXPECT_LT(time.now(), 1000 + 600 + 31);
    EXPECT_THAT(lines.starting_with("[4/4] FAIL — "), SizeIs(1));
}

TEST_F(UploadRun, PreparedAheadEachFileKeepsItsRetriesAndLineOrder) {
    // Three photos above the 1 MB limit, one connection; the first upload answers 500 twice (a
    // failure of the service itself, not a gateway's, which would leave the photo's fate open).
    for (int i = 0; i < 3; ++i) {
        testing::write_file(folder / ("big" + std::to_string(i) + ".jpg"),
                            testing::make_noise_jpeg_of_at_least(1300000));
    }
    server.script(UPLOAD_FILE_PATH, Json::array({{{"status", 500}}, {{"status", 500}}}));
    UploadRunRequest run = request(validation_with("1mb"), 1);
    run.settings.upload_retries = 4;
    run.cancel_check = {};  // the waits are slept whole, not in slices that look for Cancel
    std::vector<double> waits;
    std::mutex waits_mutex;
    time.on_sleep = [&](double seconds) {
        std::lock_guard lock(waits_mutex);
        waits.push_back(seconds);
    };

    const UploadSummary summary = upload_folder(folder.path(), run);

    EXPECT_EQ(summary.uploaded, 3);
    EXPECT_THAT(waits, ElementsAre(2.0, 4.0));
    // Per file: Scaling and Scaled once (a retry sends the prepared bytes again), then its counted
    // line. Which photo gets the two 503 answers depends on which was prepared first.
    std::map<std::string, std::vector<std::string>> per_file;
    for (const std::string& line : lines.lines()) {
        for (int i = 0; i < 3; ++i) {
            const std::string name = "big" + std::to_string(i) + ".jpg";
            if (line.find(" " + name) != std::string::npos) {
                per_file[name].push_back(line.rfind("[", 0) == 0 ? "counted"
                                                                 : line.substr(0, line.find(' ')));
            }
        }
    }
    const std::vector<std::string> once = {"Scaling", "Scaled", "counted"};
    for (const auto& [name, sequence] : per_file) EXPECT_EQ(sequence, once) << name;
    EXPECT_EQ(per_file.size(), 3u);
    std::vector<int> attempts;
    for (const auto& [name, count] : sent_counts()) attempts.push_back(count);
    EXPECT_THAT(attempts, ::testing::UnorderedElementsAre(1, 1, 3));
    EXPECT_THAT(lines.starting_with("[3/3] OK — "), SizeIs(1));
}

TEST_F(UploadRun, RecordsCarryFiguresForTheStatusLine) {
    add_photos(5);
    const UploadSummary summary = upload_folder(folder.path(), request(validation_with("2mb")));
    ASSERT_EQ(summary.uploaded, 5);
    std::lock_guard lock(records_mutex);
    ASSERT_FALSE(records.empty());
    const ProgressRecord& last = records.back();
    EXPECT_EQ(last.figures.phase, RunPhase::Finished);
    EXPECT_EQ(last.figures.counts.done, 5);
    EXPECT_GT(last.figures.bytes_sent, 0);
    EXPECT_EQ(last.figures.bytes_to_send, 0);
    EXPECT_THAT(last.figures.in_flight, IsEmpty());
    bool saw_in_flight = false;
    for (const ProgressRecord& record : records) saw_in_flight |= !record.figures.in_flight.empty();
    EXPECT_TRUE(saw_in_flight);
}

TEST_F(UploadRun, ExplicitListSendsOnlyThoseFiles) {
    add_photos(4);
    // The folder holds IMG_100 to IMG_103. Only the two listed files may count towards the total;
    // the folder is passed as well but must not add the rest.
    const UploadSummary summary = upload_files({folder / "IMG_101.jpg", folder / "IMG_103.jpg"},
                                               folder.path(), request(validation_with("2mb")));
    EXPECT_EQ(summary.total_files, 2);
    EXPECT_EQ(summary.uploaded, 2);
    EXPECT_EQ(sent_counts(), (std::map<std::string, int>{{"IMG_101.jpg", 1}, {"IMG_103.jpg", 1}}));
}

}  // namespace
}  // namespace lumora
