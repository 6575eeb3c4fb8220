/*
 * Drives whole folder runs against a local test server and checks them from three sides: the
 * returned summary, the progress lines, and the requests and names the server recorded. The
 * fixture builds a run request whose callbacks lead back to its own recorders and cancel flag, so
 * a test sets the scene first, runs the upload, and then reads those recorders. Several tests act
 * from inside a callback, deleting a file or cancelling at a known point of the run. Photos are
 * handled on several threads, so checks rest on counts and on the last line rather than on which
 * photo came first.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/common/errors.h"
#include "core/net/service.h"
#include "core/upload/progress_lines.h"
#include "core/upload/summary.h"
#include "core/upload/upload_file.h"
#include "core/upload/upload_folder.h"
#include "support/devserver_fixture.h"
#include "support/permission_bound.h"
#include "support/sample_images.h"
#include "support/temp_folder.h"
#include "support/upload_recorders.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

const std::string EVENT = "12345678";
const std::string EMAIL = "ph@example.com";
// The platform's separator as a string of one character, for paths and expected lines that are put
// together as text.
const std::string SEP(1, fs::path::preferred_separator);

// Builds the answer that read_assignment turns into an assignment. With no second argument the
// list of uploaded names is an empty array, so what is skipped then depends on the names the
// server already has.
Json validation_with(const std::string& quality, const std::vector<std::string>& uploaded = {}) {
    Json validation = {{"event_name", "Test Event"},
                       {"photographer_name", "Pat Photographer"},
                       {"photo_quality", quality},
                       {"uploaded_filenames", uploaded}};
    return validation;
}

class UploadFolderRun : public ::testing::Test {
  protected:
    // With the default of no retries, a scripted error costs exactly one request, which keeps the
    // request counts in the tests exact. The cancel check captures the fixture, so the returned
    // request must not outlive the test.
    UploadRunRequest request(const Json& validation, long long workers = 2, long long retries = 0) {
        Settings settings = server.settings();
        settings.upload_workers = workers;
        settings.upload_retries = retries;
        UploadRunRequest request;
        request.assignment = read_assignment(validation, EVENT, EMAIL);
        request.progress = progress_lines_to(lines.callback());
        request.cancel_check = [this] { return cancel.load(); };
        request.settings = settings;
        request.sleep = sleeps.callback();
        return request;
    }
    void add_photo(const fs::path& relative) {
        testing::write_file(folder / relative, testing::make_jpeg(64, 48));
    }
    // Lists the names in recorded upload requests, refused ones included: a photo answered with
    // 413 still appears here. To learn what was stored, ask server.uploaded_names instead.
    std::vector<std::string> sent_names() const {
        std::vector<std::string> names;
        for (const auto& entry : server.requests(UPLOAD_FILE_PATH))
            names.push_back(entry["file_name"]);
        return names;
    }
    // Stores names on the service as if an earlier run had sent them.
    void upload_earlier(const std::vector<std::string>& names) {
        testing::TempFolder earlier;
        for (const std::string& name : names) {
            testing::write_file(earlier / name, testing::make_jpeg(32, 24));
            upload_one_file(
                earlier / name,
                UploadContext{
                    EVENT, EMAIL, upload_quality("2mb"), {}, server.settings(), {}, {}, {}});
        }
        // Clears the record of requests but not the stored photos. Later checks then see just the
        // requests of the run under test, while its name query still finds these names.
        server.clear_requests();
    }

    testing::DevServer server;
    testing::TempFolder folder;
    testing::LineRecorder lines;
    testing::SleepRecorder sleeps;
    // Atomic because a progress callback may set it while threads of the run read it through the
    // cancel check.
    std::atomic<bool> cancel{false};
};

TEST_F(UploadFolderRun, TenFilesThreeKnownOneFailureCountsFromFourToTen) {
    for (int i = 0; i < 10; ++i) add_photo("p" + std::to_string(i) + ".jpg");
    upload_earlier({"p0.jpg", "p1.jpg"});                        // the name query knows these
    const Json validation = validation_with("2mb", {"p2.jpg"});  // only the assignment knows this
    // The first upload passes and the second gets 413; the uploads after the script are answered
    // normally. With two workers it is not fixed which photo comes second, so the checks below
    // take its name from the summary.
    server.script(UPLOAD_FILE_PATH,
                  nlohmann::json::array(
                      {{{"pass", true}},
                       {{"status", 413}, {"body", "Too large"}, {"content_type", "text/plain"}}}));

    const UploadSummary summary = upload_folder(folder.path(), request(validation));

    EXPECT_EQ(summary.event_name, "Test Event");
    EXPECT_EQ(summary.photographer_name, "Pat Photographer");
    EXPECT_EQ(summary.folder, folder.path().string());
    EXPECT_EQ(summary.total_files, 10);
    // Ten photos less three known ones leave seven to send, and one of those is refused, so six
    // are uploaded.
    EXPECT_EQ(summary.uploaded, 6);
    EXPECT_EQ(summary.failed, 1);
    EXPECT_EQ(summary.skipped, 3);
    EXPECT_FALSE(summary.cancelled);
    ASSERT_EQ(summary.failures.size(), 1u);
    EXPECT_EQ(summary.failures[0].error, "Too large");

    const auto all = lines.lines();
    ASSERT_GE(all.size(), 4u);
    EXPECT_EQ(all[0], "Checking already-uploaded photos (skip duplicates on retry)...");
    EXPECT_EQ(all[1], "Skipping 3 already-uploaded file(s); 7 remaining.");
    EXPECT_EQ(all[2],
              "Scaling down the Images to 2 MB as per the Event configuration (7 photo(s))…");
    EXPECT_EQ(all[3], "Found 10 image(s). Uploading 7 with 2 parallel worker(s)...");
    const auto counted = lines.starting_with("[");
    ASSERT_EQ(counted.size(), 7u);
    // Skipped photos count as done from the start, so the first result is number 4, for k = 0, and
    // the last is number 10, for k = 6. The numbers must rise without gaps even though two workers
    // finish photos in any order.
    for (int k = 0; k < 7; ++k) {
        EXPECT_EQ(counted[k].rfind("[" + std::to_string(k + 4) + "/10] ", 0), 0u) << counted[k];
    }
    EXPECT_THAT(counted.back(), HasSubstr("(6 uploaded, 1 failed, 3 skipped)"));
    bool saw_fail = false;
    for (const std::string& line : counted) {
        if (line.find("] FAIL — ") != std::string::npos) {
            saw_fail = true;
            EXPECT_THAT(line, HasSubstr(summary.failures[0].filename + ": Too large ("));
        }
    }
    EXPECT_TRUE(saw_fail);
    EXPECT_EQ(sent_names().size(), 7u);
}

TEST_F(UploadFolderRun, SkipsByExactBaseNameOnly) {
    struct Case {
        std::vector<std::string> files;
        std::vector<std::string> known;
        std::vector<std::string> expected_sent;
        long long failed;  // later photos of a name that another photo of the run has
    };
    // The second case shows that letter case matters: img_2.jpg does not stand for IMG_2.JPG. In
    // the third, one same.jpg is skipped as known and the other fails as a repeated name. In the
    // fourth, the first twin.jpg to be taken is sent and the other fails, so one folder never
    // replaces the photo of another.
    const std::vector<Case> cases = {
        {{"IMG_1.JPG"}, {"IMG_1.JPG"}, {}, 0},
        {{"IMG_2.JPG"}, {"img_2.jpg"}, {"IMG_2.JPG"}, 0},
        {{"a" + SEP + "same.jpg", "b" + SEP + "same.jpg"}, {"same.jpg"}, {}, 1},
        {{"c" + SEP + "twin.jpg", "d" + SEP + "twin.jpg"}, {}, {"twin.jpg"}, 1},
    };
    for (const Case& c : cases) {
        testing::TempFolder case_folder;
        for (const std::string& file : c.files) {
            testing::write_file(case_folder / file, testing::make_jpeg(32, 24));
        }
        // The server keeps photos from earlier cases, so the cases use different names; a shared
        // name would be skipped as already stored.
        server.clear_requests();
        const UploadSummary summary =
            upload_folder(case_folder.path(), request(validation_with("2mb", c.known)));
        EXPECT_THAT(sent_names(), UnorderedElementsAreArray(c.expected_sent)) << c.files[0];
        EXPECT_EQ(summary.failed, c.failed) << c.files[0];
        // What was neither sent nor failed must have been skipped: for the two same.jpg files that
        // is 2 - 0 - 1 = 1, for the twins 2 - 1 - 1 = 0.
        EXPECT_EQ(summary.skipped,
                  static_cast<long long>(c.files.size() - c.expected_sent.size()) - c.failed);
        EXPECT_EQ(summary.uploaded, static_cast<long long>(c.expected_sent.size()));
    }
}

// The multipart sender writes '"' and line breaks in a file name as %22, %0D and %0A, so the
// service stores and lists them so; the next run must still know the photos as sent.
TEST_F(UploadFolderRun, NamesTheSenderEscapesAreSkippedOnTheNextRun) {
    const std::vector<std::string> names = {"say \"cheese\".jpg", "two\nlines.jpg",
                                            "carriage\rreturn.jpg", "plain.jpg"};
    for (const std::string& name : names) add_photo(name);
    const UploadSummary first = upload_folder(folder.path(), request(validation_with("2mb")));
    ASSERT_EQ(first.uploaded, 4);
    // Only the request record is emptied. The stored names, such as say %22cheese%22.jpg, stay on
    // the server, and the second run has to match them with the names on disk.
    server.clear_requests();

    const UploadSummary again = upload_folder(folder.path(), request(validation_with("2mb")));
    EXPECT_THAT(sent_names(), IsEmpty());
    EXPECT_EQ(again.skipped, 4);
    EXPECT_EQ(again.uploaded, 0);
}

TEST_F(UploadFolderRun, DisplayNamesAreRelativeToTheFolder) {
    add_photo("top.jpg");
    add_photo(fs::path("day 1") / "inner.jpg");
    const UploadSummary summary =
        upload_folder(folder.path(), request(validation_with("original"), 1));
    EXPECT_EQ(summary.uploaded, 2);
    // Photos are prepared ahead on several threads, so either may finish first.
    const auto counted = lines.starting_with("[");
    ASSERT_EQ(counted.size(), 2u);
    EXPECT_THAT(counted, ::testing::Contains(HasSubstr("OK — day 1" + SEP + "inner.jpg (")));
    EXPECT_THAT(counted, ::testing::Contains(HasSubstr("OK — top.jpg (")));
    // Whichever photo finishes first, the second line carries the final totals.
    EXPECT_THAT(counted[1], HasSubstr("(2 uploaded, 0 failed, 0 skipped)"));
    EXPECT_THAT(lines.lines(),
                ::testing::Contains("Uploading 2 photo(s) at original size (no scaling)…"));
}

TEST_F(UploadFolderRun, EmptyFolderAndNothingNew) {
    testing::write_file(folder / "notes.txt", "not a photo");
    UploadSummary empty = upload_folder(folder.path(), request(validation_with("2mb")));
    EXPECT_THAT(lines.lines(), ElementsAre("No image files found in the selected folder."));
    EXPECT_EQ(empty.total_files, 0);
    EXPECT_FALSE(empty.cancelled);
    // Not even the name query is sent when the folder holds no photo, because the run ends right
    // after listing.
    EXPECT_TRUE(server.requests().empty());

    // The fixture's recorder already holds the line of the first run, so the second run gets one
    // of its own and its lines can be compared as a complete list.
    testing::LineRecorder second;
    add_photo("a.jpg");
    add_photo("b.jpg");
    UploadRunRequest all_known = request(validation_with("2mb", {"a.jpg", "b.jpg"}));
    all_known.progress = progress_lines_to(second.callback());
    const UploadSummary nothing = upload_folder(folder.path(), all_known);
    EXPECT_THAT(second.lines(),
                ElementsAre("Checking already-uploaded photos (skip duplicates on retry)...",
                            "Skipping 2 already-uploaded file(s); 0 remaining.",
                            "Nothing new to upload — all selected files were already uploaded."));
    EXPECT_EQ(nothing.skipped, 2);
    // The text file is still in the folder, so a total of 2 also shows that files other than
    // photos are not counted.
    EXPECT_EQ(nothing.total_files, 2);
    EXPECT_TRUE(sent_names().empty());
}

TEST_F(UploadFolderRun, MissingPhotoQualityFailsBeforeAnything) {
    add_photo("a.jpg");
    Json validation = validation_with("2mb");
    validation.erase("photo_quality");
    try {
        // The argument is built inside the try block as well, so the failure is caught whether
        // read_assignment or upload_folder throws it.
        upload_folder(folder.path(), request(validation));
        FAIL() << "expected a failure";
    } catch (const Failure& failure) {
        EXPECT_EQ(std::string(failure.what()),
                  "This event has no photo quality setting (Original / 1/2/3 MB). Ask the event "
                  "admin to set Photo quality before uploading.");
    }
    EXPECT_THAT(lines.lines(), IsEmpty());
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(UploadFolderRun, FileDeletedAfterListingFailsAlone) {
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) add_photo(name);
    UploadRunRequest run = request(validation_with("2mb"), 1);
    // The found line comes after the worker count is chosen and before any upload starts.
    run.progress = progress_lines_to([&, record = lines.callback()](const std::string& line) {
        // The photo is deleted after it was listed and counted but before it is opened, so it
        // stays in the total and fails with the system's message.
        if (line.rfind("Found ", 0) == 0) fs::remove(folder / "b.jpg");
        record(line);
    });
    const UploadSummary summary = upload_folder(folder.path(), run);
    EXPECT_EQ(summary.uploaded, 2);
    EXPECT_EQ(summary.failed, 1);
    ASSERT_EQ(summary.failures.size(), 1u);
    EXPECT_EQ(summary.failures[0].filename, "b.jpg");
    EXPECT_EQ(summary.failures[0].error, "No such file or directory");
    // Photos are prepared ahead on several threads, so the failure may be counted first.
    const auto counted = lines.starting_with("[");
    ASSERT_EQ(counted.size(), 3u);
    EXPECT_THAT(counted,
                ::testing::Contains(HasSubstr("] FAIL — b.jpg: No such file or directory (")));
    EXPECT_EQ(counted[2].rfind("[3/3] ", 0), 0u);
    EXPECT_THAT(counted[2], HasSubstr("(2 uploaded, 1 failed, 0 skipped)"));
    EXPECT_THAT(sleeps.waits(), IsEmpty());
}

// An unreadable folder is reported on its own, not as a failed photo, so that the counts add up:
// total = uploaded + skipped + failed.
TEST_F(UploadFolderRun, UnreadableSubfoldersAreReportedApartFromTheCounts) {
    add_photo("a.jpg");
    add_photo("closed/b.jpg");
    fs::permissions(folder / "closed", fs::perms::none);
    UploadSummary summary;
    // Root on Linux can read a folder that has no permission bits, so the run goes through this
    // helper rather than a plain call. The summary is declared outside because the lambda hands
    // its result back by reference.
    testing::run_bound_by_permissions(
        [&] { summary = upload_folder(folder.path(), request(validation_with("2mb"), 1)); });
    // The photo in the closed folder was never seen, so it is missing from the total instead of
    // being counted as failed.
    EXPECT_EQ(summary.total_files, 1);
    EXPECT_EQ(summary.uploaded, 1);
    EXPECT_EQ(summary.failed, 0);
    EXPECT_TRUE(summary.failures.empty());
    ASSERT_EQ(summary.unreadable_folders.size(), 1u);
    EXPECT_EQ(summary.unreadable_folders[0].filename, "closed");
    EXPECT_EQ(summary.unreadable_folders[0].error,
              "Cannot read the folder closed: Permission denied");
    EXPECT_EQ(lines.lines().front(), "Cannot read the folder closed: Permission denied");
    EXPECT_THAT(sent_names(), ElementsAre("a.jpg"));
    EXPECT_THAT(format_summary(summary), HasSubstr("  Failed: 0\n"));
    EXPECT_THAT(format_summary(summary),
                HasSubstr("  Folders not read (1):\n    - Cannot read the folder closed: "
                          "Permission denied\n"));
}

TEST_F(UploadFolderRun, CancelWhileThreeUploadsRunSendsNoWaitingFileAndCountsTheThree) {
    for (int i = 0; i < 9; ++i) add_photo("c" + std::to_string(i) + ".jpg");
    server.script(
        UPLOAD_FILE_PATH,
        nlohmann::json::array({{{"delay_ms", 300}}, {{"delay_ms", 300}}, {{"delay_ms", 300}}}));
    UploadRunRequest run = request(validation_with("2mb"), 3);
    // The user presses Cancel once the service has the three photos whose answers it holds
    // back: they went out whole, so they are let finish.
    std::atomic<bool> pressed{false};
    // Once set, pressed stays true, so later calls no longer ask the server and the answer cannot
    // turn back. Until three uploads are recorded the run goes on, which ensures that all three
    // workers are busy when the cancellation takes effect.
    run.cancel_check = [&] {
        if (!pressed && server.requests(UPLOAD_FILE_PATH).size() >= 3) pressed = true;
        return pressed.load();
    };

    const UploadSummary summary = upload_folder(folder.path(), run);

    EXPECT_TRUE(summary.cancelled);
    // The three running uploads reached the service before the run returned, and the report
    // says so; nothing else was sent.
    EXPECT_EQ(summary.uploaded, 3);
    // The six waiting photos are neither failures nor results: they add nothing to the count and
    // get no numbered line.
    EXPECT_EQ(summary.failed, 0);
    EXPECT_EQ(lines.starting_with("[").size(), 3u);
    EXPECT_EQ(sent_names().size(), 3u);
    EXPECT_EQ(server.uploaded_names(EVENT, EMAIL).size(), 3u);
    EXPECT_THAT(lines.lines(),
                ::testing::Contains("Found 9 image(s). Uploading 9 with 3 parallel worker(s)..."));
}

TEST_F(UploadFolderRun, CancelBeforeTheRunSendsNothingAndChoosesWorkersFromSizes) {
    // Sparse stand-ins of 15 MiB: never read, because every file task sees the cancellation.
    for (int i = 0; i < 4; ++i) {
        const fs::path file = folder / ("big" + std::to_string(i) + ".jpg");
        std::ofstream(file).close();
        fs::resize_file(file, 15 * 1048576);
    }
    cancel = true;
    const UploadSummary summary = upload_folder(folder.path(), request(validation_with("2mb"), 8));
    EXPECT_TRUE(summary.cancelled);
    EXPECT_EQ(summary.uploaded + summary.failed, 0);
    EXPECT_TRUE(sent_names().empty());
    // Eight workers were asked for and there are four photos, so a cap by number of photos alone
    // would give four; the drop to two comes from the sizes. The line is written although the run
    // is already cancelled.
    EXPECT_THAT(lines.lines(),
                ::testing::Contains("Found 4 image(s). Uploading 4 with 2 parallel worker(s)..."));
}

TEST_F(UploadFolderRun, CancelAfterTheLastResultLeavesTheRunUnmarked) {
    add_photo("a.jpg");
    UploadRunRequest run = request(validation_with("2mb"), 1);
    run.progress = progress_lines_to([&, record = lines.callback()](const std::string& line) {
        // The flag is set while the last result is being reported, when no photo is left to stop.
        // A run that finished its work must not be called cancelled merely because the flag is up
        // when it returns.
        if (line.rfind("[1/1]", 0) == 0) cancel = true;
        record(line);
    });
    const UploadSummary summary = upload_folder(folder.path(), run);
    EXPECT_FALSE(summary.cancelled);
    EXPECT_EQ(summary.uploaded, 1);
}

}  // namespace
}  // namespace lumora
