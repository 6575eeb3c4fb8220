/*
 * Runs whole Drive imports against the local service and compares the summary, the progress lines
 * and the service's request log. Photos are put below the Drive root, records come from a scan or
 * are built by hand, and import() hands them to the run and returns once it is over. Faults and
 * cancellation therefore have to be arranged beforehand, as scripted steps, as hooks on progress
 * lines or in the cancel check. Many tests end by checking that the private TMPDIR is empty,
 * because the download folder must go however the import ends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/common/errors.h"
#include "core/common/stale_leftovers.h"
#include "core/net/failure_kind.h"
#include "core/net/http_failure.h"
#include "core/net/service.h"
#include "core/upload/drive_download.h"
#include "core/upload/drive_downloads.h"
#include "core/upload/drive_file_writer.h"
#include "core/upload/progress_lines.h"
#include "drive_fixture.h"

namespace lumora::testing {
namespace {

// Photos download and upload in parallel, so names are compared without regard to order.
// Duplicates collapse in a set, which is why the tests check counts separately.
std::set<std::string> as_set(const std::vector<std::string>& names) {
    return {names.begin(), names.end()};
}

TEST_F(DriveImportTest, DownloadsEveryRecordUploadsThemAndRemovesTheFolder) {
    add_photo("IMG_1.jpg", 60);
    add_photo("IMG_2.jpg", 61);
    add_photo("sub/IMG_3.jpg", 62);
    add_photo("sub/deeper/IMG_4.jpg", 63);
    add_photo("IMG_5.jpg", 64);
    const std::vector<DriveRecord> records = scan();
    ASSERT_EQ(records.size(), 5u);
    // A download folder that a killed import left behind goes with this one's start.
    testing::write_file(tmpdir_ / "lumo-drive-1073741824-x1Y2z3" / "IMG_9.jpg", "half");

    const UploadSummary summary = import(records);

    EXPECT_EQ(summary.folder, "Google Drive \"Event\"");
    EXPECT_EQ(summary.event_name, "Test Event");
    EXPECT_EQ(summary.total_files, 5);
    EXPECT_EQ(summary.uploaded, 5);
    EXPECT_EQ(summary.failed, 0);
    EXPECT_EQ(summary.skipped, 0);
    EXPECT_FALSE(summary.cancelled);
    // Photos are stored under their base names: "sub/deeper/IMG_4.jpg" arrives as "IMG_4.jpg".
    EXPECT_EQ(as_set(uploaded()), (std::set<std::string>{"IMG_1.jpg", "IMG_2.jpg", "IMG_3.jpg",
                                                         "IMG_4.jpg", "IMG_5.jpg"}));

    const auto all = lines();
    ASSERT_GE(all.size(), 3u);
    // The first three lines have a fixed order, as they come before any parallel work reports.
    EXPECT_EQ(all[0], "Checking already-uploaded photos (skip duplicates on retry)...");
    EXPECT_EQ(all[1],
              "Downloading 5 Google Drive photo(s) to this PC (4 at a time), then uploading like a "
              "local folder…");
    EXPECT_EQ(all[2], leftovers_removed_line(1));
    // The names are asked and checked once for the import and its uploads; the list is read
    // again only by the check after the uploads.
    EXPECT_EQ(lines_starting_with("Checking already-uploaded photos"), 1u);
    EXPECT_EQ(server_.requests(UPLOADED_FILENAMES_PATH).size(), 2u);
    // The number in brackets counts finished downloads and is not the record's place in the list,
    // so each number must appear once, whichever photo it names.
    for (int k = 1; k <= 5; ++k) {
        EXPECT_EQ(lines_starting_with("[" + std::to_string(k) + "/5] Downloaded "), 1u) << k;
    }
    EXPECT_TRUE(saw_line(
        "Download complete (5 file(s) on this PC); each is uploaded as soon as it lands…"));
    EXPECT_TRUE(leftovers().empty());

    // Each download asks for its record with the assignment and the record's own path.
    const auto requests = server_.requests(DRIVE_FILE);
    ASSERT_EQ(requests.size(), 5u);
    std::set<std::string> asked;
    for (const auto& entry : requests) {
        EXPECT_EQ(entry["json"]["event_code"], EVENT_CODE);
        EXPECT_EQ(entry["json"]["email"], EMAIL);
        // The id is worked out again from the path in the same request, so a request that mixes
        // one record's id with another's path would fail here.
        EXPECT_EQ(entry["json"]["file_id"].get<std::string>(),
                  record(entry["json"]["relative_path"].get<std::string>())["file_id"]
                      .get<std::string>());
        asked.insert(entry["json"]["relative_path"].get<std::string>());
    }
    EXPECT_EQ(asked, (std::set<std::string>{"IMG_1.jpg", "IMG_2.jpg", "sub/IMG_3.jpg",
                                            "sub/deeper/IMG_4.jpg", "IMG_5.jpg"}));
}

TEST_F(DriveImportTest, EmptyRecordListReportsOneLineAndTouchesNothing) {
    server_.clear_requests();
    const UploadSummary summary = import(Json::array());
    // The whole list is compared, so not even the line about checking uploaded photos may appear.
    EXPECT_EQ(lines(),
              std::vector<std::string>{"No image files found in that Google Drive folder."});
    EXPECT_EQ(summary.total_files, 0);
    EXPECT_EQ(summary.uploaded + summary.failed + summary.skipped, 0);
    // The validation in request() was the only request.
    EXPECT_EQ(server_.requests().size(), 1u);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(DriveImportTest, AlreadyUploadedRecordsAreSkippedByPathOrBaseName) {
    UploadRunRequest run = request();
    // The first record matches by its base name alone, the second by its whole path; both ways
    // must count as uploaded.
    run.assignment.uploaded_names = {"IMG_1.jpg", "sub/IMG_2.jpg"};
    // No such photos exist below the Drive root. The records are enough, since a skipped one is
    // never asked for.
    const Json records = {record("sub/IMG_1.jpg"), record("sub/IMG_2.jpg")};

    const UploadSummary summary = import(records, run);

    EXPECT_EQ(lines(),
              (std::vector<std::string>{
                  "Checking already-uploaded photos (skip duplicates on retry)...",
                  "Skipping 2 already-uploaded file(s); 0 remaining.",
                  "Nothing new to import — all selected Drive files were already uploaded."}));
    EXPECT_EQ(summary.skipped, 2);
    EXPECT_EQ(summary.total_files, 2);
    EXPECT_TRUE(server_.requests(DRIVE_FILE).empty());
    EXPECT_TRUE(leftovers().empty());
}

// How one record's download ends when the service misbehaves.
TEST_F(DriveImportTest, DownloadFaultsEndAsTheTransferRulesSay) {
    const std::string photo = add_photo("IMG_1.jpg");
    const auto listed_size = static_cast<long long>(photo.size());
    struct Case {
        const char* name;
        Json faults;
        std::string error;  // empty: the download succeeds
        // Requests that reach the download path, counting retries and a redirect that leads back
        // to it.
        std::size_t attempts;
        // Back-off in seconds, doubling from 2. For 503 then 502: ask, wait 2, ask, wait 4, ask
        // and get the photo, which makes 3 attempts. A download that keeps ending early uses all
        // four retries, 2, 4, 8 and 16, and so makes 5 attempts.
        std::vector<double> waits;
        // Null leaves the size out of the record, so there is no listed length to hold the
        // download to. The case with 100 bytes too many comes up short each time; the endless one
        // is stopped once it passes the listed size.
        Json size = nullptr;  // as the listing gives it
    };
    const std::vector<Case> cases = {
        {"404", Json::array({{{"status", 404}}}), DRIVE_FILE_MISSING_MESSAGE, 1, {}},
        {"empty body",
         Json::array({{{"empty", true}}}),
         "Downloaded an empty file from Google Drive",
         1,
         {}},
        {"refused",
         Json::array({{{"status", 403}, {"detail", "Not shared"}}}),
         "Not shared",
         1,
         {}},
        {"503, 502, then fine", Json::array({{{"status", 503}}, {{"status", 502}}}), "", 3, {2, 4}},
        {"shorter than listed",
         Json::array(),
         "The download ended early: " + std::to_string(listed_size) + " of the " +
             std::to_string(listed_size + 100) + " bytes that Google Drive lists for it arrived.",
         5,
         {2, 4, 8, 16},
         listed_size + 100},
        {"web page",
         Json::array({{{"not_json", true}}}),
         "The service sent a web page or data (text/html) instead of the photo; nothing was "
         "saved.",
         1,
         {}},
        {"web page sent as an image",
         Json::array({{{"status", 200},
                       {"body", "<!DOCTYPE html><html><body>Sign in</body></html>"},
                       {"content_type", "image/jpeg"}}}),
         DRIVE_NOT_A_PHOTO_MESSAGE,
         1,
         {}},
        {"endless body",
         Json::array({{{"endless", "image/jpeg"}}}),
         "The downloaded file is larger than the " + std::to_string(listed_size) +
             " bytes that Google Drive lists for it; nothing was saved.",
         1,
         {},
         listed_size},
        {"not modified",
         Json::array({{{"status", 304}}}),
         "The service answered HTTP 304 instead of sending the file.",
         1,
         {}},
        {"redirect to http",
         Json::array({{{"redirect", "http://127.0.0.1:9/file.jpg"}, {"status", 302}}}),
         REFUSED_REDIRECT_MESSAGE,
         1,
         {}},
        {"redirect within https",
         Json::array({{{"redirect", DRIVE_FILE}, {"status", 307}}}),
         "",
         2,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case imports the same name, so a photo stored by an earlier case has to go or it
        // would count as uploaded already.
        std::filesystem::remove(server_.data_dir() / EVENT_CODE / EMAIL / "IMG_1.jpg");
        server_.clear_requests();
        server_.script(DRIVE_FILE, c.faults);
        UploadRunRequest run = request();
        run.cancel_check = {};  // the waits are slept whole, not in slices that look for Cancel
        // The fixture's own lists grow over the whole test; lists made for each case let the lines
        // and waits be compared exactly.
        std::vector<std::string> seen;
        run.progress = progress_lines_to([&](const std::string& line) { seen.push_back(line); });
        std::vector<double> waits;
        run.sleep = [&](double seconds) { waits.push_back(seconds); };
        // The assignment was validated with the service and may carry names it listed, which would
        // cause a skip instead of a download.
        run.assignment.uploaded_names.clear();

        const UploadSummary summary = import(Json::array({record("IMG_1.jpg", c.size)}), run);

        EXPECT_EQ(server_.requests(DRIVE_FILE).size(), c.attempts);
        EXPECT_EQ(waits, c.waits);
        EXPECT_TRUE(leftovers().empty());
        EXPECT_NE(std::find(seen.begin(), seen.end(),
                            "Downloading 1 Google Drive photo(s) to this PC (1 at a time), then "
                            "uploading like a local folder…"),
                  seen.end());
        if (c.error.empty()) {
            EXPECT_EQ(summary.failed, 0);
            EXPECT_EQ(summary.uploaded + summary.skipped, 1);
        } else {
            EXPECT_EQ(summary.failed, 1);
            ASSERT_EQ(summary.failures.size(), 1u);
            EXPECT_EQ(summary.failures[0].filename, "IMG_1.jpg");
            EXPECT_EQ(summary.failures[0].error, c.error);
            EXPECT_EQ(summary.uploaded, 0);
            EXPECT_NE(
                std::find(seen.begin(), seen.end(), "[1/1] FAIL download — IMG_1.jpg: " + c.error),
                seen.end());
            // With the single record failed there is nothing to upload, and the run says so in its
            // last line.
            EXPECT_EQ(seen.back(), "No photos were downloaded from Google Drive.");
        }
        // Steps a case did not use must not reach the next one.
        server_.reset_faults();
    }
}

// A photo's bytes, dripping: the writer takes them as they come, so only the deadline ends it.
TEST_F(DriveImportTest, DrippingDownloadEndsAtItsDeadline) {
    add_photo("IMG_1.jpg");
    server_.script(DRIVE_FILE, Json::array({{{"drip", 4}, {"content_type", "image/jpeg"}}}));
    UploadRunRequest run = request();
    // No retry, so one timeout is final and the test stays short.
    run.settings.upload_retries = 0;
    // The deadline covers the download as a whole. Bytes keep arriving four times a second, so a
    // limit on the silence between reads would not end it.
    run.timeout_override_seconds = 2;
    const auto start = std::chrono::steady_clock::now();

    const UploadSummary summary = import(Json::array({record("IMG_1.jpg")}), run);

    // Far above the 2 s deadline to allow for a slow machine, yet low enough to show that the drip
    // was cut off.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    ASSERT_EQ(summary.failures.size(), 1u);
    EXPECT_NE(summary.failures[0].error.find("timed out"), std::string::npos)
        << summary.failures[0].error;
    EXPECT_TRUE(uploaded().empty());
    EXPECT_TRUE(leftovers().empty());
}

// One Cancel stops a download under way (however slowly it drips) and it is not asked again.
TEST_F(DriveImportTest, CancelStopsADrippingDownloadWithoutAnotherRequest) {
    add_photo("IMG_1.jpg");
    server_.script(DRIVE_FILE, Json::array({{{"drip", 4}, {"content_type", "image/jpeg"}}}));
    UploadRunRequest run = request();
    // Four retries are allowed on purpose: a single request in the log then shows that a cancelled
    // download is not treated as a failure to try again.
    run.settings.upload_retries = 4;
    run.timeout_override_seconds = 120;  // only Cancel can end the drip within the test
    std::atomic<bool> asked{false};
    // Answers false until the service has logged the download, then true for good, so that the
    // cancellation lands while the body is dripping. The flag is atomic because the check may be
    // called from more than one thread.
    run.cancel_check = [&] {
        if (!asked && !server_.requests(DRIVE_FILE).empty()) asked = true;
        return asked.load();
    };

    const UploadSummary summary = import(Json::array({record("IMG_1.jpg")}), run);

    EXPECT_TRUE(summary.cancelled);
    EXPECT_EQ(summary.failed, 0);
    EXPECT_EQ(server_.requests(DRIVE_FILE).size(), 1u);
    // No back-off was begun either, which would have delayed the end of the import.
    EXPECT_TRUE(waits().empty());
    EXPECT_TRUE(uploaded().empty());
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(DriveImportTest, OddRecordsFailAloneBeforeAnyRequestAndTheRestIsUploaded) {
    add_photo("good.jpg", 70);
    // Sizes need not be whole numbers of the JSON kind: a file of 900 bytes listed as 900.75, or
    // as the text "900", still has to download. A text with a fraction such as "12.5" is refused
    // below.
    const auto fraction_size = static_cast<double>(add_photo("fraction.jpg", 71).size());
    const std::string text_size_bytes = std::to_string(add_photo("text_size.jpg", 72).size());
    const Json good = record("good.jpg");
    Json fraction = record("fraction.jpg", fraction_size + 0.75);
    Json text_size = record("text_size.jpg", text_size_bytes);

    struct Odd {
        Json record;
        // The name the failure is reported under: the record's path as it was sent, or "photo"
        // when the record is no object and has none.
        std::string display;
    };
    // Apart from the first and the last, these are copies of the good record with a valid id. The
    // changed field alone can make them fail, and a request sent by mistake would succeed and show
    // up in the counts.
    const std::vector<Odd> odd = {
        {{{"name", "no_id.jpg"}, {"relative_path", "no_id.jpg"}}, "no_id.jpg"},
        {[&] {
             Json r = good;
             r["relative_path"] = "words.jpg";
             r["size"] = "big";
             return r;
         }(),
         "words.jpg"},
        {[&] {
             Json r = good;
             r["relative_path"] = "frac_text.jpg";
             r["size"] = "12.5";
             return r;
         }(),
         "frac_text.jpg"},
        {[&] {
             Json r = good;
             r["relative_path"] = "/tmp/abs.jpg";
             return r;
         }(),
         "/tmp/abs.jpg"},
        {[&] {
             Json r = good;
             r["relative_path"] = "../up.jpg";
             return r;
         }(),
         "../up.jpg"},
        {[&] {
             Json r = good;
             // One step down and two up leaves the folder once "\" is read as a separator, though
             // a POSIX system would take the whole text for one file name.
             r["relative_path"] = "a\\..\\..\\up2.jpg";
             return r;
         }(),
         "a\\..\\..\\up2.jpg"},
        {[&] {
             Json r = good;
             // Windows forms of an absolute path, here and in the next record, are refused on
             // other systems too.
             r["relative_path"] = "C:\\photos\\drive.jpg";
             return r;
         }(),
         "C:\\photos\\drive.jpg"},
        {[&] {
             Json r = good;
             r["relative_path"] = "\\\\server\\share\\unc.jpg";
             return r;
         }(),
         "\\\\server\\share\\unc.jpg"},
        {Json("not an object"), "photo"},
    };
    // The good records come first and the odd ones after them; neither kind may affect the other.
    Json records = Json::array({good, fraction, text_size});
    for (const auto& o : odd) records.push_back(o.record);

    const UploadSummary summary = import(records);

    EXPECT_EQ(summary.uploaded, 3);
    EXPECT_EQ(summary.failed, static_cast<long long>(odd.size()));
    ASSERT_EQ(summary.failures.size(), odd.size());
    std::set<std::string> failed_names;
    for (const auto& failure : summary.failures) {
        failed_names.insert(failure.filename);
        EXPECT_FALSE(failure.error.empty());
        // The kind is read from the message text, so the wording has to mark these failures as
        // ones that a retry will not help.
        EXPECT_EQ(message_failure_kind(failure.error), FailureKind::permanent) << failure.error;
    }
    for (const auto& o : odd) EXPECT_TRUE(failed_names.count(o.display)) << o.display;
    // Only the three good records were requested, each once, and nothing was waited for.
    EXPECT_EQ(server_.requests(DRIVE_FILE).size(), 3u);
    EXPECT_TRUE(waits().empty());
    EXPECT_EQ(as_set(uploaded()),
              (std::set<std::string>{"good.jpg", "fraction.jpg", "text_size.jpg"}));
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(DriveImportTest, RecordsSharingALocalPathAreAllUploadedUnderFreeNames) {
    const std::string first = add_photo("a/IMG_1.jpg", 80);
    const std::string second = add_photo("b/IMG_1.jpg", 81);
    const std::string third = add_photo("c/IMG_1 (2).jpg", 82);
    // A Drive folder can hold two files of one name; the service then sends one path for both.
    Json one = record("a/IMG_1.jpg");
    Json two = record("b/IMG_1.jpg");
    Json three = record("c/IMG_1 (2).jpg");
    one["relative_path"] = "IMG_1.jpg";
    two["relative_path"] = "IMG_1.jpg";
    three["relative_path"] = "IMG_1 (2).jpg";

    const UploadSummary summary = import(Json::array({one, two, three}));

    EXPECT_EQ(summary.failed, 0);
    EXPECT_EQ(summary.uploaded, 3);
    // The second record cannot keep "IMG_1.jpg", and "IMG_1 (2).jpg" belongs to the third record
    // although that one comes later in the list, so it gets "IMG_1 (3).jpg". Giving out the first
    // free name without looking ahead would push the third photo off its own name.
    EXPECT_EQ(as_set(uploaded()),
              (std::set<std::string>{"IMG_1.jpg", "IMG_1 (2).jpg", "IMG_1 (3).jpg"}));
    const auto stored = server_.data_dir() / EVENT_CODE / EMAIL;
    // The photos differ in width, so comparing bytes shows that each went under the right name and
    // none replaced another.
    EXPECT_EQ(read_file(stored / "IMG_1.jpg"), first);
    EXPECT_EQ(read_file(stored / "IMG_1 (3).jpg"), second);
    EXPECT_EQ(read_file(stored / "IMG_1 (2).jpg"), third);
    // The service is still asked with the path it sent.
    for (const auto& entry : server_.requests(DRIVE_FILE)) {
        // The made-up name is for this computer alone; the service would not know it.
        EXPECT_NE(entry["json"]["relative_path"], "IMG_1 (3).jpg");
    }
}

// The service takes "\" for a folder separator, so a path that ends in a name it holds is skipped
// before it is downloaded, on every system.
TEST_F(DriveImportTest, BackslashPathsEndingInAStoredNameAreSkippedBeforeDownload) {
    add_photo("sub/IMG_9.jpg");
    Json backslashed = record("sub/IMG_9.jpg");
    // std::filesystem on a POSIX system sees one file name here, "sub\IMG_9.jpg", so the base name
    // "IMG_9.jpg" is found only if the import splits at the backslash itself.
    backslashed["relative_path"] = "sub\\IMG_9.jpg";
    UploadRunRequest run = request();
    run.assignment.uploaded_names = {"IMG_9.jpg"};

    const UploadSummary summary = import(Json::array({backslashed}), run);

    EXPECT_TRUE(server_.requests(DRIVE_FILE).empty());
    EXPECT_EQ(summary.skipped, 1);
    EXPECT_EQ(summary.uploaded, 0);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(DriveImportTest, DownloadWithoutImageExtensionIsReportedButNotUploaded) {
    add_photo("IMG_1.jpg");
    Json plain = record("IMG_1.jpg");
    // The id still leads to a real photo, so the download works; the local name lacks the
    // extension that marks a file as an image.
    plain["relative_path"] = "IMG_1";

    const UploadSummary summary = import(Json::array({plain}));

    EXPECT_TRUE(saw_line("[1/1] Downloaded IMG_1"));
    EXPECT_TRUE(saw_line("No photos were downloaded from Google Drive."));
    // Such a file is in none of the three figures, so they need not add up to the number of
    // records here.
    EXPECT_EQ(summary.uploaded + summary.failed + summary.skipped, 0);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(DriveImportTest, CancelWhileDownloadingUploadsNothingAndRemovesTheFolder) {
    Json records = Json::array();
    // One quick download, then slow ones: the cancellation lands while they run.
    Json slow = Json::array({{{"delay_ms", 50}}});
    for (int i = 0; i < 8; ++i) {
        const std::string name = "IMG_" + std::to_string(i) + ".jpg";
        add_photo(name, 60 + i);
        records.push_back(record(name));
        slow.push_back({{"delay_ms", 800}});
    }
    server_.script(DRIVE_FILE, slow);
    // The hook runs as part of reporting the line, so the flag is set before the import goes on
    // from its first finished download.
    on_line = [this](const std::string& line) {
        if (line.rfind("[1/8] Downloaded", 0) == 0) cancel = true;
    };

    const UploadSummary summary = import(records);

    EXPECT_TRUE(summary.cancelled);
    EXPECT_EQ(lines_starting_with("[1/8] Downloaded"), 1u);
    // Downloads that were under way when the flag went up are dropped without a line of their own.
    EXPECT_EQ(lines_starting_with("[2/8]"), 0u);
    // Four run at a time, so at most the first one, the three beside it and one that took the
    // freed place were asked for: 1 + 3 + 1 = 5.
    EXPECT_LE(server_.requests(DRIVE_FILE).size(), 5u);  // waiting downloads never started
    EXPECT_TRUE(server_.requests(UPLOAD_FILE).empty());
    EXPECT_TRUE(uploaded().empty());
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(DriveImportTest, CancelBeforeTheFirstPhotoLandsUploadsNothing) {
    add_photo("IMG_1.jpg");
    add_photo("IMG_2.jpg", 65);
    // Raised by the line about the first photo, before the uploads have begun; they must then not
    // start at all, not even with their opening line.
    on_line = [this](const std::string& line) {
        if (line.rfind("[1/2]", 0) == 0) cancel = true;
    };

    const UploadSummary summary = import(scan());

    EXPECT_TRUE(summary.cancelled);
    EXPECT_EQ(summary.failed, 0);
    EXPECT_EQ(summary.uploaded, 0);
    EXPECT_FALSE(saw_line("Found 2 image(s). Uploading 2 with 2 parallel worker(s)..."));
    EXPECT_TRUE(server_.requests(UPLOAD_FILE).empty());
    EXPECT_TRUE(leftovers().empty());
}

// The uploads start with the first photo that lands, and the download folder never holds more
// bytes than its room: a download waits until the run is done with an earlier photo.
TEST_F(DriveImportTest, DownloadsOverlapTheUploadsAndTheFolderStaysWithinItsRoomOfBytes) {
    UploadRunRequest run = request();
    // One worker uploads one photo at a time, so the folder fills up and the downloads really have
    // to wait for room.
    run.settings.upload_workers = 1;
    const std::size_t photos = 8;
    std::uintmax_t largest = 0;
    for (std::size_t i = 1; i <= photos; ++i) {
        // The photos are of one width, and the largest size is taken, so three of them always fit
        // into the room set below.
        largest = std::max<std::uintmax_t>(largest,
                                           add_photo("IMG_" + std::to_string(i) + ".jpg").size());
    }
    const std::vector<DriveRecord> records = scan();
    DownloadLimits limits;
    limits.ahead_bytes = 3 * largest;  // three photos of these sizes, never four

    std::mutex mutex;
    std::filesystem::path folder;
    std::uintmax_t most_bytes = 0;
    // Called with the folder's path when it has been made. The path is kept after the folder goes,
    // as the walk below copes with a missing folder.
    run.temporary_folder = [&](const std::filesystem::path& made, bool exists) {
        std::lock_guard lock(mutex);
        if (exists) folder = made;
    };
    // A copy of the fixture's sink, taken before it is replaced, so that lines() and saw_line() go
    // on working behind the measuring one.
    const ProgressSink forward = run.progress;
    // The folder is measured at each progress record, so the result is the largest of those
    // samples. The lock ends before the record is passed on, since the fixture's sink takes a lock
    // of its own and runs the test's hook.
    run.progress = [&](const ProgressRecord& record) {
        {
            std::lock_guard lock(mutex);
            if (!folder.empty()) {
                std::uintmax_t bytes = 0;
                // Files vanish while the folder is walked, because an uploaded photo is deleted.
                // The calls that report through an error code let the walk end early; an exception
                // thrown from the sink would end the whole import.
                std::error_code error;
                for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
                     !error && it != std::filesystem::recursive_directory_iterator();
                     it.increment(error)) {
                    std::error_code ignored;
                    if (it->is_regular_file(ignored)) bytes += it->file_size(ignored);
                }
                most_bytes = std::max(most_bytes, bytes);
            }
        }
        forward(record);
    };

    const UploadSummary summary = import(records, run, limits);

    EXPECT_EQ(summary.uploaded, static_cast<long long>(photos));
    EXPECT_EQ(summary.failed, 0);
    EXPECT_EQ(uploaded().size(), photos);
    EXPECT_LE(most_bytes, limits.ahead_bytes);
    EXPECT_TRUE(leftovers().empty());
    // The fourth download had to wait for an upload to end. The service's log tells the order:
    // the log lines of a freed file's upload and of the next download can come either way.
    const Json asked = server_.requests();
    std::size_t downloads = 0;
    std::optional<std::size_t> first_upload;
    std::optional<std::size_t> fourth_download;
    for (std::size_t i = 0; i < asked.size(); ++i) {
        const std::string path = asked[i]["path"].get<std::string>();
        if (path == UPLOAD_FILE && !first_upload) first_upload = i;
        // The count goes up only for download requests, because the path is compared first. With
        // room for three photos, the index of the fourth request is the one that matters.
        if (path == DRIVE_FILE && ++downloads == 4) fourth_download = i;
    }
    ASSERT_TRUE(first_upload.has_value());
    ASSERT_TRUE(fourth_download.has_value());
    EXPECT_LT(*first_upload, *fourth_download);
    EXPECT_TRUE(saw_line("Download complete (" + std::to_string(photos) +
                         " file(s) on this PC); each is uploaded as soon as it lands…"));
}

// A photo larger than the room still goes, alone, once nothing else waits on this computer.
TEST_F(DriveImportTest, APhotoLargerThanTheRoomGoesAlone) {
    add_photo("IMG_1.jpg", 200);
    add_photo("IMG_2.jpg", 201);
    DownloadLimits limits;
    // A room of one byte is too small for either photo. If the limit were strict, the first
    // download would wait for ever.
    limits.ahead_bytes = 1;

    const UploadSummary summary = import(scan(), request(), limits);

    EXPECT_EQ(summary.uploaded, 2);
    EXPECT_EQ(summary.failed, 0);
}

// A further download starts only while those under way have little left to come: the photo the
// uploads wait for takes the line alone when it is larger than the window, and small photos still
// go several at once. The first answer is held back; whether the second photo is asked for before
// that answer comes tells which.
TEST_F(DriveImportTest, AFurtherDownloadStartsOnlyWhileThoseUnderWayHaveLittleLeftToCome) {
    struct Case {
        // Bytes that may still be to come from the downloads under way when a further one starts.
        std::uint64_t window;
        bool second_asked_before_first_answer;
        const char* event;  // each case an event of its own, so that nothing is skipped
    };
    const std::uintmax_t size = add_photo("IMG_1.jpg", 80).size();
    add_photo("IMG_2.jpg", 81);
    add_photo("IMG_3.jpg", 82);
    const std::vector<DriveRecord> records = scan();
    constexpr int HELD_MS = 1500;
    // For a photo of 1000 bytes the windows are 500 and 100000. With 1000 bytes still to come the
    // first keeps the second download waiting, while the other lets it start at once.
    for (const Case& c : {Case{size / 2, false, "11111111"}, Case{100 * size, true, "33333333"}}) {
        SCOPED_TRACE(c.window);
        server_.clear_requests();
        // One step, so the first download alone is held back and the later ones are answered
        // normally.
        server_.script(DRIVE_FILE, Json::array({{{"delay_ms", HELD_MS}}}));
        DownloadLimits limits;
        limits.stream_window = c.window;
        UploadRunRequest run = request();
        run.assignment = validate_upload(server_.settings(), c.event, EMAIL);

        const UploadSummary summary = import(records, run, limits);

        EXPECT_EQ(summary.uploaded, 3);
        const Json asked = server_.requests(DRIVE_FILE);
        ASSERT_EQ(asked.size(), 3u);
        const double first = asked[0]["time"].get<double>();
        const double second = asked[1]["time"].get<double>();
        // The log's times are in seconds, so 1500 ms becomes 1.5. A second request logged less
        // than 1.5 s after the first was sent while the first was still unanswered.
        EXPECT_EQ(second < first + HELD_MS / 1000.0, c.second_asked_before_first_answer);
    }
}

// The import and its run report on one reporter: one clock (the figures' time never goes back
// to the start when the uploads begin) and one set of figures (the downloads stay in them).
TEST_F(DriveImportTest, TheImportAndItsRunReportOnOneReporter) {
    for (int i = 1; i <= 3; ++i) add_photo("IMG_" + std::to_string(i) + ".jpg", 60 + i);
    const std::vector<DriveRecord> records = scan();
    UploadRunRequest run = request();
    std::mutex mutex;
    std::optional<double> downloading_at;
    std::vector<ProgressRecord> later;
    const ProgressSink forward = run.progress;
    run.progress = [&](const ProgressRecord& record) {
        {
            std::lock_guard lock(mutex);
            // The mark is the import's own record that the downloads begin. Records from then on,
            // those of the uploads among them, are kept for comparison.
            if (is_event<progress::DriveDownloading>(record.event)) {
                downloading_at = record.figures.elapsed_seconds;
            } else if (downloading_at) {
                later.push_back(record);
            }
        }
        forward(record);
    };

    const UploadSummary summary = import(records, run);

    EXPECT_EQ(summary.uploaded, 3);
    ASSERT_TRUE(downloading_at);
    ASSERT_FALSE(later.empty());
    for (const ProgressRecord& record : later) {
        // A reporter started afresh for the uploads would begin again near zero and know of no
        // downloads; either would fail here.
        EXPECT_GE(record.figures.elapsed_seconds, *downloading_at);
        EXPECT_EQ(record.figures.downloads.total, 3);
    }
    EXPECT_GE(summary.elapsed_seconds, later.back().figures.elapsed_seconds);
}

// Cancelled while photos download and upload: the report counts what the service holds.
TEST_F(DriveImportTest, CancelDuringTheOverlapReportsWhatTheServiceHolds) {
    for (int i = 1; i <= 8; ++i) add_photo("IMG_" + std::to_string(i) + ".jpg");
    UploadRunRequest run = request();
    // With a single worker most photos are still waiting when the first upload is reported, so the
    // cancellation has something to stop.
    run.settings.upload_workers = 1;
    on_line = [this](const std::string& line) {
        if (line.find("] OK — ") != std::string::npos) cancel = true;
    };

    const UploadSummary summary = import(scan(), run);

    EXPECT_TRUE(summary.cancelled);
    // An upload already under way when the flag goes up may still be stored, so the exact number
    // is open. What must hold is that the summary agrees with the service.
    EXPECT_GE(summary.uploaded, 1);
    EXPECT_EQ(static_cast<std::size_t>(summary.uploaded), uploaded().size());
    EXPECT_LT(uploaded().size(), 8u);
    EXPECT_EQ(summary.failed, 0);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(DriveImportTest, AnImportThatFailsAsAWholeStillRemovesTheFolder) {
    for (const char* name : {"IMG_1.jpg", "IMG_2.jpg", "IMG_3.jpg", "IMG_4.jpg"}) add_photo(name);
    const std::vector<DriveRecord> all = scan();
    ASSERT_EQ(all.size(), 4u);
    // Each case its own two photos: what one case uploads before it fails is no skip for the next.
    const std::pair<const char*, std::vector<DriveRecord>> cases[] = {
        {"[1/2] ", {all[0], all[1]}},
        {"Download complete", {all[2], all[3]}},
    };
    for (const auto& [failing_line, records] : cases) {
        SCOPED_TRACE(failing_line);
        // The prefix is copied into the hook by name, because a lambda in C++17 cannot capture a
        // structured binding directly.
        on_line = [prefix = failing_line](const std::string& line) {
            if (line.rfind(prefix, 0) == 0) throw std::runtime_error("the window went away");
        };
        // The exception thrown in the progress hook has to reach the caller with its type kept,
        // after the import's own clean-up.
        EXPECT_THROW(import(records), std::runtime_error);
        EXPECT_TRUE(leftovers().empty());
    }
}

TEST_F(DriveImportTest, MissingPhotoQualityFailsBeforeAnythingHappens) {
    add_photo("IMG_1.jpg");
    const std::vector<DriveRecord> records = scan();
    UploadRunRequest run = request();
    run.assignment.quality = nullptr;
    // request() has already asked the service to validate the upload; clearing the log here lets
    // the empty log below speak for the import alone.
    server_.clear_requests();

    EXPECT_THROW(
        {
            try {
                import(records, run);
            } catch (const Failure& failure) {
                // The text is compared inside the try block, and the exception is thrown on so
                // that the surrounding macro can check its type.
                EXPECT_EQ(std::string(failure.what()),
                          "This event has no photo quality setting (Original / 1/2/3 MB). Ask the "
                          "event admin to set Photo quality before uploading.");
                throw;
            }
        },
        Failure);
    // Not even the first progress line appears, so the quality is checked before any work is
    // begun.
    EXPECT_TRUE(lines().empty());
    EXPECT_TRUE(server_.requests().empty());
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(DriveImportTest, DownloadFailuresComeBeforeUploadFailuresInTheMerge) {
    Json records = Json::array();
    for (int i = 0; i < 4; ++i) {
        const std::string name = "IMG_" + std::to_string(i) + ".jpg";
        add_photo(name, 60 + i);
        records.push_back(record(name));
    }
    // Copies of the first good record with paths that leave the folder, so these three fail before
    // any download.
    for (const char* bad : {"../x1.jpg", "/x2.jpg", "../x3.jpg"}) {
        Json r = records[0];
        r["relative_path"] = bad;
        records.push_back(r);
    }
    // Two photos are refused, one for each step. If a 413 were tried again, one photo could use up
    // both steps and the count of failures would be lower.
    server_.script(UPLOAD_FILE, Json::array({{{"status", 413}, {"detail", "Too large"}},
                                             {{"status", 413}, {"detail", "Too large"}}}));

    const UploadSummary summary = import(records);

    EXPECT_EQ(summary.total_files, 7);
    // Of seven records three have bad paths and two of the four downloaded photos are refused, so
    // 3 + 2 = 5 fail and 2 are stored.
    EXPECT_EQ(summary.failed, 5);
    ASSERT_EQ(summary.failures.size(), 5u);
    for (int i = 0; i < 3; ++i) {
        // An "x" occurs in the bad names and not in "IMG_0.jpg" to "IMG_3.jpg", so this tells
        // download failures from upload failures, which must follow at places 3 and 4.
        EXPECT_NE(summary.failures[i].filename.find("x"), std::string::npos) << i;
    }
    EXPECT_EQ(summary.failures[3].error, "Too large");
    EXPECT_EQ(summary.failures[4].error, "Too large");
    EXPECT_EQ(summary.uploaded, 2);
    EXPECT_EQ(summary.uploaded + summary.failed + summary.skipped, summary.total_files);
}

}  // namespace
}  // namespace lumora::testing
