// Every photo exactly once: a photo whose answer was lost is looked up before it goes again, and
// a different photo under a taken name is refused (or renamed on request), never skipped.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "core/common/sha256.h"
#include "core/upload/upload_folder.h"
#include "core/upload/upload_ledger.h"
#include "integration/upload/upload_run_fixture.h"

namespace lumora {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using testing::EMAIL;
using testing::EVENT;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::LOST_PREFIX;
using ::testing::Not;
using testing::SEP;
using ::testing::SizeIs;
using testing::validation_with;

namespace fs = std::filesystem;
using ExactlyOnce = testing::UploadRunTest;

const std::string STORED_LINE_END = " was stored; its answer was lost, so it is not sent again.";
const std::string GATEWAY_PAGE =
    "<html><head><title>504 Gateway Time-out</title></head><body><center><h1>504 Gateway "
    "Time-out</h1></center></body></html>";

// The service stores the photo and drops the connection instead of answering; the run finds the
// name on the service and counts the photo without sending it again. A drop before storing is
// sent again.
TEST_F(ExactlyOnce, LostAnswerIsLookedUpBeforeThePhotoGoesAgain) {
    struct Case {
        const char* label;
        Json step;
        bool stored_by_first;
    };
    const Case cases[] = {
        {"stored, then the answer lost", {{"then_drop", true}}, true},
        {"dropped before storing", {{"drop", true}}, false},
        {"stored, the answer lost after a wait", {{"then_drop", true}, {"delay_ms", 50}}, true},
        {"stored, then a gateway's 504 page", {{"then_status", 504}, {"body", GATEWAY_PAGE}}, true},
        {"stored, then 502", {{"then_status", 502}}, true},
        {"a gateway's 504 page before storing",
         {{"status", 504}, {"body", GATEWAY_PAGE}, {"content_type", "text/html"}},
         false},
    };
    // The photo that gets the fault goes first; the two after it show whether the list follows
    // the stores, so that one it does not show is known to be missing.
    add_photos(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fresh_service();
        server.script(UPLOAD_FILE_PATH, Json::array({c.step}));
        UploadRunRequest run = request(validation_with("2mb"), 1);
        run.settings.upload_retries = 2;

        const UploadSummary summary = upload_folder(folder.path(), run);

        EXPECT_EQ(summary.uploaded, 3);
        EXPECT_EQ(summary.failed, 0);
        const Json sent = server.requests(UPLOAD_FILE_PATH);
        ASSERT_FALSE(sent.empty());
        const std::string faulted = sent[0]["file_name"].get<std::string>();
        EXPECT_EQ(server.store_counts(), once_each(3));
        std::map<std::string, int> sends = once_each(3);
        if (!c.stored_by_first) sends[faulted] = 2;
        EXPECT_EQ(sent_counts(), sends);
        EXPECT_EQ(lines.starting_with(faulted + " was stored").size(), c.stored_by_first ? 1u : 0u);
        EXPECT_THAT(lines.lines(), Contains(HasSubstr("] OK — " + faulted)));
    }
}

// A gateway that answers 504 after the service stored each attempt: the photo is stored once, and
// one that never gets through fails in words, not with the gateway's page.
TEST_F(ExactlyOnce, GatewayTimeOutAfterStoringIsLookedUpNotSentAgain) {
    add_photos(2);
    Json steps = Json::array();
    for (int i = 0; i < 2; ++i) steps.push_back({{"then_status", 504}, {"body", GATEWAY_PAGE}});
    server.script(UPLOAD_FILE_PATH, steps);
    UploadRunRequest run = request(validation_with("2mb"), 1);
    run.settings.upload_retries = 4;

    const UploadSummary summary = upload_folder(folder.path(), run);

    EXPECT_EQ(summary.uploaded, 2);
    EXPECT_EQ(summary.failed, 0);
    EXPECT_EQ(server.store_counts(),
              (std::map<std::string, int>{{"IMG_100.jpg", 1}, {"IMG_101.jpg", 1}}));
    EXPECT_EQ(server.requests(UPLOAD_FILE_PATH).size(), 2u);
    EXPECT_THAT(lines.lines(), Not(Contains(HasSubstr("<html>"))));

    // Every attempt answered by the gateway's page, none stored: the photo is not sent again on
    // a list that shows no photo after it, and fails in words.
    fs::remove_all(server.data_dir() / EVENT);
    server.clear_requests();
    lines.clear();
    steps = Json::array();
    for (int i = 0; i < 5; ++i) {
        steps.push_back({{"status", 504}, {"body", GATEWAY_PAGE}, {"content_type", "text/html"}});
    }
    server.script(UPLOAD_FILE_PATH, steps);
    run.settings.upload_retries = 4;
    testing::TempFolder one;
    testing::write_file(one / "DSC_0001.jpg", testing::make_jpeg(64, 48));

    const UploadSummary failed = upload_folder(one.path(), run);

    EXPECT_EQ(failed.failed, 1);
    ASSERT_EQ(failed.failures.size(), 1u);
    EXPECT_EQ(failed.failures[0].error,
              "DSC_0001.jpg went out whole but its answer was lost, and the service's list does "
              "not show it; it was not sent again, so that it is not stored twice");
    EXPECT_EQ(server.requests(UPLOAD_FILE_PATH).size(), 1u);
}

// The look-up itself fails at first (the service answers 503): the usual retry rules apply, and
// the photo is still found rather than sent again.
TEST_F(ExactlyOnce, FailedLookUpIsRetriedAndStillFindsThePhoto) {
    add_photos(1);
    server.script(UPLOAD_FILE_PATH, Json::array({{{"then_drop", true}}}));
    // The run's own question at its start passes; the first look-up and its fallback fail.
    server.script(UPLOADED_FILENAMES_PATH, Json::array({{{"pass", true}}, {{"status", 503}}}));
    server.script(VALIDATE_UPLOAD_PATH, Json::array({{{"status", 503}}}));
    UploadRunRequest run = request(validation_with("2mb"));
    run.settings.upload_retries = 3;

    const UploadSummary summary = upload_folder(folder.path(), run);

    EXPECT_EQ(summary.uploaded, 1);
    EXPECT_EQ(server.requests(UPLOAD_FILE_PATH).size(), 1u);
    EXPECT_EQ(server.store_counts(), (std::map<std::string, int>{{"IMG_100.jpg", 1}}));
    EXPECT_THAT(lines.lines(), Contains("IMG_100.jpg" + STORED_LINE_END));
}

// The service stores a photo and goes away before answering: the look-up cannot be made, so the
// run holds; once the service is back the photo is found, not sent again.
TEST_F(ExactlyOnce, ServiceGoneAfterStoringHoldsThenFindsThePhoto) {
    add_photos(3);
    std::atomic<bool> stopped{false};
    std::atomic<bool> held{false};
    std::once_flag restart;
    server.script(UPLOAD_FILE_PATH, Json::array({{{"pass", true}}, {{"then_drop", true}}}));
    // The first look-up fails (the run's own question at its start passes), so the photo waits
    // a back-off, during which the service goes away.
    server.script(UPLOADED_FILENAMES_PATH, Json::array({{{"pass", true}}, {{"status", 503}}}));
    server.script(VALIDATE_UPLOAD_PATH, Json::array({{{"status", 503}}}));
    on_record = [&](const ProgressRecord& record) {
        if (is_event<progress::ConnectionLost>(record.event)) held = true;
    };
    time.on_sleep = [&](double) {
        // The first back-off after the lost answer: the service is gone by then.
        if (!stopped.exchange(true)) server.stop();
        // Every sleep from then on waits for the restart, wherever it began, so that the hold's
        // waits cannot give up before the service is back.
        if (held.load()) std::call_once(restart, [&] { server.restart(); });
    };
    UploadRunRequest run = request(validation_with("2mb"), 1);
    run.settings.upload_retries = 4;

    const UploadSummary summary = upload_folder(folder.path(), run);

    EXPECT_EQ(summary.uploaded, 3);
    EXPECT_EQ(summary.failed, 0);
    EXPECT_EQ(
        server.store_counts(),
        (std::map<std::string, int>{{"IMG_100.jpg", 1}, {"IMG_101.jpg", 1}, {"IMG_102.jpg", 1}}));
    EXPECT_THAT(lines.starting_with(LOST_PREFIX), SizeIs(1));
    // Which photo went second depends on which was prepared first.
    EXPECT_THAT(lines.lines(), Contains(HasSubstr(STORED_LINE_END)));
    EXPECT_EQ(summary.held_times, 1);
}

// Photos share one kept-alive connection; a dead one after a photo went out whole is not used
// by libcurl to send the photo again behind the run's back.
TEST_F(ExactlyOnce, OneWorkerKeepsItsConnectionAndALostAnswerIsStillStoredOnce) {
    add_photos(4);
    server.script(UPLOAD_FILE_PATH,
                  Json::array({{{"pass", true}}, {{"pass", true}}, {{"then_drop", true}}}));
    UploadRunRequest run = request(validation_with("2mb"), 1);
    run.settings.upload_retries = 2;

    const UploadSummary summary = upload_folder(folder.path(), run);

    EXPECT_EQ(summary.uploaded, 4);
    EXPECT_EQ(server.requests(UPLOAD_FILE_PATH).size(), 4u);
    EXPECT_EQ(server.store_counts(), once_each(4));
}

class TakenNames : public testing::UploadRunTest {
  protected:
    // The first camera's photo, uploaded by an earlier run of this computer.
    void upload_first_camera() {
        testing::write_file(first_card / "DSC_0001.jpg", first_bytes);
        const UploadSummary earlier =
            upload_folder(first_card.path(), request(validation_with("2mb")));
        ASSERT_EQ(earlier.uploaded, 1);
        server.clear_requests();
        lines.clear();
    }
    std::string stored(const std::string& name) const {
        return testing::read_file(server.data_dir() / EVENT / EMAIL / name);
    }

    testing::TempFolder first_card;
    const std::string first_bytes = testing::make_jpeg(64, 48);
    const std::string second_bytes = testing::make_jpeg(80, 60);
};

TEST_F(TakenNames, SamePhotoAgainIsSkipped) {
    upload_first_camera();
    testing::write_file(folder / "DSC_0001.jpg", first_bytes);

    const UploadSummary summary = upload_folder(folder.path(), request(validation_with("2mb")));

    EXPECT_EQ(summary.skipped, 1);
    EXPECT_EQ(summary.failed, 0);
    EXPECT_THAT(summary.name_taken, IsEmpty());
    EXPECT_THAT(server.requests(UPLOAD_FILE_PATH), IsEmpty());
}

TEST_F(TakenNames, DifferentPhotoOfATakenNameFailsAndIsListedApart) {
    upload_first_camera();
    testing::write_file(folder / "DSC_0001.jpg", second_bytes);
    testing::write_file(folder / "DSC_0002.jpg", second_bytes);

    const UploadSummary summary = upload_folder(folder.path(), request(validation_with("2mb")));

    EXPECT_EQ(summary.skipped, 0);
    EXPECT_EQ(summary.uploaded, 1);
    EXPECT_EQ(summary.failed, 1);
    EXPECT_THAT(summary.name_taken, ElementsAre("DSC_0001.jpg"));
    ASSERT_EQ(summary.failures.size(), 1u);
    EXPECT_THAT(summary.failures[0].error, HasSubstr("A different photo with this name"));
    EXPECT_THAT(summary.failures[0].error, HasSubstr("DSC_0001-2.jpg"));
    EXPECT_EQ(stored("DSC_0001.jpg"), first_bytes);
    EXPECT_THAT(format_summary(summary), HasSubstr("  Different photo, same name (not sent): 1"));
    EXPECT_THAT(lines.lines(), Contains(HasSubstr("Different photo, same name: ")));
}

// A name on the service that this computer never sent (another computer, or before the ledger)
// is taken for the same photo, as before.
TEST_F(TakenNames, NameWithoutARecordIsSkipped) {
    testing::write_file(folder / "DSC_0001.jpg", second_bytes);
    const UploadSummary summary =
        upload_folder(folder.path(), request(validation_with("2mb", {"DSC_0001.jpg"})));
    EXPECT_EQ(summary.skipped, 1);
    EXPECT_EQ(summary.failed, 0);
}

TEST_F(TakenNames, RenameSendsTheLaterPhotosUnderTheFirstFreeName) {
    upload_first_camera();
    // DSC_0001-2.jpg is a photo of the run itself, so the taken photo goes as -3; the second
    // photo of a name inside the run goes as -4.
    testing::write_file(folder / "a" / "DSC_0001.jpg", second_bytes);
    testing::write_file(folder / "a" / "DSC_0001-2.jpg", testing::make_jpeg(40, 30));
    testing::write_file(folder / "b" / "DSC_0001.jpg", testing::make_jpeg(90, 70));
    UploadRunRequest run = request(validation_with("2mb"));
    run.rename_taken = true;

    const UploadSummary summary = upload_folder(folder.path(), run);

    EXPECT_EQ(summary.uploaded, 3);
    EXPECT_EQ(summary.failed, 0);
    EXPECT_EQ(stored("DSC_0001.jpg"), first_bytes);
    EXPECT_EQ(stored("DSC_0001-3.jpg"), second_bytes);
    EXPECT_TRUE(fs::exists(server.data_dir() / EVENT / EMAIL / "DSC_0001-4.jpg"));
    EXPECT_THAT(lines.lines(), Contains("a" + SEP +
                                        "DSC_0001.jpg goes as DSC_0001-3.jpg: the "
                                        "event holds a different photo of that name."));
    // The ledger knows where each photo went, so the next run skips all three, with renaming
    // and without.
    for (const bool rename : {true, false}) {
        server.clear_requests();
        run.rename_taken = rename;
        const UploadSummary again = upload_folder(folder.path(), run);
        EXPECT_EQ(again.skipped, 3) << rename;
        EXPECT_EQ(again.failed, 0) << rename;
        EXPECT_THAT(server.requests(UPLOAD_FILE_PATH), IsEmpty()) << rename;
    }
}

}  // namespace
}  // namespace lumora
