// The Upload tab against the local service: choosing photos, the checks and confirmations
// before an upload, the run with its progress and report, cancelling, and the Drive flow.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDropEvent>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/unbroken_addresses.h"
#include "core/net/service.h"
#include "core/startup/paths.h"
#include "core/upload/run_claim.h"
#include "support/devserver_fixture.h"
#include "support/sample_images.h"
#include "support/temp_folder.h"
#include "support/window_harness.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using testing::DialogCall;
using testing::TempFolder;
using testing::WindowHarness;

// Exercises the Upload tab end to end against a local DevServer, which records requests and
// uploads and can be scripted to delay or refuse. A test validates an assignment, chooses a folder
// or scans an emulated Drive folder, queues dialog answers and presses the start button. It then
// reads the running state, waits for a report or for the window to become idle, and compares the
// window's account with what the server received. Replies, answers and dialog hooks must be set
// before the action that uses them. Each test gets its own server, window and photo folder from
// the fixture.
const char* const EMAIL = "ph@example.com";
// Used in two ways: to script the replies to coming photo uploads, and to fetch the recorded
// requests to count them or read their connection.
const char* const UPLOAD_PATH = "/api/photographer/upload-file-fast";
const char* const SCAN_PATH = "/api/photographer/drive/scan";
// Begins with a space because it is appended straight after the sentence that reports a scan. The
// hyphens in the address are why the log's copy of that sentence is compared through
// with_unbroken_addresses.
const QString ACCOUNT_SUFFIX =
    QStringLiteral(" System account: lumora-drive@lumora-devserver.iam.gserviceaccount.com.");

QString shown(const fs::path& path) {
    return QString::fromStdString(display_path(path));
}

// The last part of the link is the name of a folder under server.drive_root(), so
// drive_url("Shoot1") leads to the two images that SetUp puts there.
QString drive_url(const std::string& folder) {
    return QString::fromStdString("https://drive.google.com/drive/folders/" + folder);
}

// Finds the pattern anywhere in the text, so a caller that means the whole line has to write ^ and
// $ itself.
bool matches(const QString& pattern, const QString& text) {
    return QRegularExpression(pattern).match(text).hasMatch();
}

// Sends a drop of `paths` onto `target`, as the file manager does; answers whether it was taken.
bool drop_onto(QWidget* target, const std::vector<fs::path>& paths) {
    // The events hold a pointer to this object and do not own it. It lives on the stack for both,
    // which is enough because sendEvent returns after the event has been handled.
    QMimeData data;
    QList<QUrl> urls;
    for (const auto& path : paths)
        urls << QUrl::fromLocalFile(QString::fromStdString(path.string()));
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // A drag that is refused on entry gets no drop, as in a real drag, and the caller sees false.
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

// The members are public because the cases of the refusals test reach them through an UploadTab
// reference inside lambdas, which protected members would not allow from a derived test class.
class UploadTab : public ::testing::Test {
  public:
    // Three photos, one of them in a subfolder, and a text file that must not be counted: the 3 in
    // most expected texts. On the emulated Drive, Shoot1 holds two images at different depths and
    // Empty holds none.
    void SetUp() override {
        testing::write_file(photos / "a.jpg", testing::make_jpeg(64, 48));
        testing::write_file(photos / "b.png", testing::make_png(40, 30));
        testing::write_file(photos / "trip" / "c.jpg", testing::make_jpeg(48, 64, 6));
        testing::write_file(photos / "notes.txt", std::string("not a photo"));

        testing::write_file(server.drive_root() / "Shoot1" / "d1.jpg", testing::make_jpeg(64, 48));
        testing::write_file(server.drive_root() / "Shoot1" / "day2" / "d2.png",
                            testing::make_png(40, 30));
        fs::create_directories(server.drive_root() / "Empty");
    }

    // Validates this assignment through the form and waits for the result.
    void assign(const std::string& event_code) {
        // A failed ASSERT here leaves this helper and not the test that called it; the test goes
        // on with its failure recorded.
        window.fill(QString::fromStdString(event_code), QString::fromUtf8(EMAIL));
        window.button("validateButton")->click();
        ASSERT_TRUE(testing::wait_until([&] { return window.validated(); }));
    }

    void choose(const fs::path& folder) { window.choose_folder("chooseFolderButton", folder); }

    // Scans a folder of the emulated Drive and waits for the scan to end.
    void scan(const std::string& folder) {
        // Setting the link drops the result of a scan of another link. The wait ends when the
        // window is idle, after a failed scan as well, so the caller checks the outcome.
        window.entry("driveUrlEntry")->setText(drive_url(folder));
        window.button("scanDriveButton")->click();
        ASSERT_TRUE(window.wait_idle());
    }

    // Looked up by name on each call, so no pointer is kept across window.restart().
    QPushButton* upload() const { return window.button("startUploadButton"); }
    std::vector<DialogCall> messages() const { return window.dialogs.messages(); }

    testing::DevServer server;
    // Built from the server's settings, so server has to be declared first. Members are destroyed
    // in reverse order, which also keeps the server running until the window is gone.
    WindowHarness window{server.settings()};
    TempFolder photos{"lumora-upload-photos"};
};

// The run sends the photos the count before the confirmation listed, and nothing else: a photo
// that lands in the folder while the question is open waits for the next run.
TEST_F(UploadTab, TheRunSendsWhatTheConfirmationCounted) {
    assign("12345678");
    choose(photos.path());
    window.dialogs.answers = {true};
    window.dialogs.on_call = [&](const DialogCall& call) {
        if (call.kind == QStringLiteral("question")) {
            testing::write_file(photos / "late.jpg", testing::make_jpeg(64, 48));
        }
    };
    window.press_start("startUploadButton");
    ASSERT_TRUE(window.wait_idle());
    ASSERT_EQ(window.dialogs.reports.size(), 1u);
    // The total is a.jpg, b.png and trip/c.jpg. Had the run listed the folder again, late.jpg
    // would have made it 4.
    EXPECT_TRUE(window.dialogs.reports[0].summary.contains(QStringLiteral("\n  Total files: 3\n")));
    EXPECT_EQ(window.bar()->maximum(), 3);
    EXPECT_EQ(window.bar()->value(), 3);
    const std::vector<std::string> names = server.uploaded_names("12345678", EMAIL);
    EXPECT_EQ(names.size(), 3u);
    // The size alone would not show whether late.jpg had taken the place of another photo.
    EXPECT_EQ(std::count(names.begin(), names.end(), "late.jpg"), 0);
}

TEST_F(UploadTab, AFolderUploadRunsFromConfirmationToReport) {
    assign("12345678");
    choose(photos.path());
    EXPECT_EQ(window.text("chooseFolderText"), shown(photos.path()));
    EXPECT_EQ(window.text("fileCountLine"), QStringLiteral("3 image file(s) found"));
    // Read without a wait, because choose returns when the count is in; the log line already
    // carries the 3.
    EXPECT_EQ(window.last_log_line(), QStringLiteral("Selected folder: ") + shown(photos.path()) +
                                          QStringLiteral(" (3 images)"));
    EXPECT_TRUE(upload()->isEnabled());

    window.dialogs.answers = {true};
    // Starts as true so that the check at the end fails if the report hook is not called, and not
    // just if the window is still busy.
    bool busy_at_report = true;
    window.dialogs.on_call = [&](const DialogCall& call) {
        if (call.kind == QStringLiteral("report")) busy_at_report = window.busy();
    };
    window.press_start("startUploadButton");
    const auto questions = window.dialogs.of_kind(QStringLiteral("question"));
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].title, QStringLiteral("Start upload"));
    // The size in the last sentence comes from the event: 12345678 is set to 2 MB, and other codes
    // give other sentences.
    EXPECT_EQ(questions[0].text, QStringLiteral("Upload 3 photo(s) to \"Test Event\"?\nFolder: ") +
                                     shown(photos.path()) +
                                     QStringLiteral("\n\nPhotos will be scaled to ≤2 MB as per the "
                                                    "event configuration before upload."));

    // From here to wait_idle the checks see the run's beginning: the bar has its range but no
    // progress, and the starts of both tabs are off.
    EXPECT_TRUE(window.busy());
    EXPECT_EQ(window.bar()->maximum(), 3);
    EXPECT_EQ(window.bar()->value(), 0);
    EXPECT_FALSE(upload()->isEnabled());
    EXPECT_FALSE(window.button("compressButton")->isEnabled());
    EXPECT_EQ(window.last_log_line(),
              QStringLiteral(
                  "Upload started — 3 file(s) from this PC (adaptive workers, default max 2)"));

    ASSERT_TRUE(window.wait_idle());
    ASSERT_EQ(window.dialogs.reports.size(), 1u);
    const RunReport& report = window.dialogs.reports[0];
    EXPECT_EQ(report.title, QStringLiteral("Upload complete"));
    EXPECT_FALSE(report.problem);
    EXPECT_FALSE(report.offer_retry());
    EXPECT_TRUE(report.summary.startsWith(QStringLiteral("Upload summary\n  Event: Test Event\n")));
    EXPECT_TRUE(report.summary.contains(QStringLiteral("\n  Uploaded: 3\n")));
    EXPECT_FALSE(busy_at_report);  // the buttons are back before the report opens
    // The report is the last thing written to the activity log, with the same text as in the
    // dialog.
    EXPECT_TRUE(window.log()->toPlainText().endsWith(report.summary));
    EXPECT_TRUE(
        matches(QStringLiteral("^Finished — 3 uploaded, 0 failed in \\d+s$"), window.status()))
        << window.status().toStdString();
    EXPECT_EQ(window.bar()->value(), 3);
    EXPECT_EQ(window.bar()->maximum(), 3);
    EXPECT_TRUE(upload()->isEnabled());

    int ok_lines = 0;
    // The pattern accepts 1, 2 or 3 as the running number and the lines are just counted, so the
    // order in which the workers finish does not matter.
    for (const QString& line : window.log_lines()) {
        if (matches(QStringLiteral("^\\[[123]/3\\] OK — "), line)) ++ok_lines;
    }
    EXPECT_EQ(ok_lines, 3);
    EXPECT_EQ(server.uploaded_names("12345678", EMAIL).size(), 3u);

    // The next folder starts clean: neither the last run's full bar nor its status line.
    TempFolder next_card{"lumora-upload-next-card"};
    testing::write_file(next_card / "n.jpg", testing::make_jpeg(20, 20));
    // Choosing a folder clears what the last run left: the bar goes from 3 of 3 back to 0 and the
    // status from "Finished" to "Ready".
    choose(next_card.path());
    EXPECT_EQ(window.bar()->value(), 0);
    EXPECT_EQ(window.status(), QStringLiteral("Ready"));
}

TEST_F(UploadTab, FailedPhotosAreListedAndRetriedOnRequest) {
    // The first two photo attempts fail for good (the service refuses them).
    server.script(UPLOAD_PATH, nlohmann::json::array({{{"status", 400},
                                                       {"body", "{\"detail\": \"Bad photo\"}"},
                                                       {"content_type", "application/json"}},
                                                      {{"status", 400},
                                                       {"body", "{\"detail\": \"Bad photo\"}"},
                                                       {"content_type", "application/json"}}}));
    assign("12345678");
    choose(photos.path());
    window.dialogs.answers = {true};
    // Accepts the retry that the first report offers. The second report has no failures, so one
    // answer is enough.
    window.dialogs.retry_answers = {true};
    window.press_start("startUploadButton");
    // Waits for the report and not for an idle window, since the accepted retry follows directly
    // from this report.
    ASSERT_TRUE(testing::wait_until([&] { return window.dialogs.reports.size() == 1; }));
    // A copy and not a reference: the next run appends to reports, and the growing vector may move
    // its elements.
    const RunReport first = window.dialogs.reports[0];
    EXPECT_EQ(first.title, QStringLiteral("Upload finished — 2 failed"));
    EXPECT_TRUE(first.problem);
    EXPECT_TRUE(first.offer_retry());
    ASSERT_EQ(first.failures.size(), 2);
    // The detail text from the body of the scripted reply must reach the list that the user sees.
    EXPECT_TRUE(first.failures[0].contains(QStringLiteral("Bad photo")));

    ASSERT_EQ(first.failed_files.size(), 2u);

    // "Retry failed photos" runs exactly the failed files: the one that arrived is not even
    // listed again.
    ASSERT_TRUE(testing::wait_until([&] { return window.dialogs.reports.size() == 2; }));
    const RunReport second = window.dialogs.reports[1];
    EXPECT_EQ(second.title, QStringLiteral("Upload complete"));
    // The total is 2 and not 3, and the skipped count checked below is 0: the retry takes the
    // failed files and does not go through the folder again.
    EXPECT_TRUE(second.summary.contains(QStringLiteral("\n  Total files: 2\n")));
    EXPECT_TRUE(second.summary.contains(QStringLiteral("\n  Uploaded: 2\n")));
    EXPECT_TRUE(second.summary.contains(QStringLiteral("\n  Skipped (already uploaded): 0\n")));
    EXPECT_TRUE(window.log_lines().contains(QStringLiteral(
        "Upload started — 2 file(s) from this PC (adaptive workers, default max 2)")));
    ASSERT_TRUE(window.wait_idle());

    // Each run left its log, which the report offers to show: its lines, then its report.
    EXPECT_EQ(first.log_folder, window.run_log_folder());
    EXPECT_EQ(second.log_folder, window.run_log_folder());
    const std::vector<fs::path> logs = window.run_logs();
    ASSERT_EQ(logs.size(), 2u);
    // The logs come in the order of the runs, so the first entry belongs to the run with the two
    // failures.
    const std::string first_log = testing::read_file(logs[0]);
    EXPECT_NE(first_log.find(
                  "  Upload started — 3 file(s) from this PC (adaptive workers, default max 2)\n"),
              std::string::npos)
        << first_log;
    EXPECT_NE(first_log.find("Bad photo"), std::string::npos) << first_log;
    EXPECT_NE(first_log.find("\n\nUpload summary\n"), std::string::npos) << first_log;
    EXPECT_NE(first_log.find("\n  Failed: 2\n"), std::string::npos) << first_log;
    // The report is in the file once, line by line (never as one escaped activity-log entry).
    EXPECT_EQ(first_log.find("Upload summary"), first_log.rfind("Upload summary")) << first_log;
    EXPECT_EQ(first_log.find("\\n"), std::string::npos) << first_log;
    const std::string second_log = testing::read_file(logs[1]);
    EXPECT_NE(second_log.find("  Upload started — 2 file(s) from this PC"), std::string::npos)
        << second_log;
    EXPECT_NE(second_log.find("\n  Uploaded: 2\n"), std::string::npos) << second_log;
    EXPECT_EQ(server.uploaded_names("12345678", EMAIL).size(), 3u);
    // The count also shows that a refusal with status 400 is final within a run: had a photo been
    // tried again by itself, there would be more than five requests.
    EXPECT_EQ(server.requests(UPLOAD_PATH).size(), 5u);  // 3 tries, then the 2 again
}

// A second camera's photo under a name this computer sent for another photo is refused, listed
// apart, and sent under a new name from the report.
TEST_F(UploadTab, DifferentPhotoOfATakenNameGoesUnderANewNameOnRequest) {
    assign("12345678");
    choose(photos.path());
    window.dialogs.answers = {true};
    window.press_start("startUploadButton");
    ASSERT_TRUE(testing::wait_until([&] { return window.dialogs.reports.size() == 1; }));
    ASSERT_TRUE(window.wait_idle());

    TempFolder second_card{"lumora-upload-second-card"};
    // The name of a photo that was already sent but a different picture, 90 by 70 against 64 by
    // 48, so it can be neither sent under that name nor skipped as a duplicate.
    testing::write_file(second_card / "a.jpg", testing::make_jpeg(90, 70));
    choose(second_card.path());
    window.dialogs.answers = {true};
    // Accepts the offer in the report of the refusal, which starts the third run, the one that
    // sends the photo under its new name.
    window.dialogs.rename_answers = {true};
    window.press_start("startUploadButton");
    // One report each for the first upload, the refused photo and the renamed one.
    ASSERT_TRUE(testing::wait_until([&] { return window.dialogs.reports.size() == 3; }));
    const auto questions = window.dialogs.of_kind(QStringLiteral("question"));
    // Two questions for three runs: the run under a new name starts from the report and does not
    // ask for another confirmation.
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_TRUE(questions[1].text.contains(
        QStringLiteral("Different photo, same name: the event already holds another photo under "
                       "the name of 1 photo(s)")))
        << questions[1].text.toStdString();
    EXPECT_TRUE(questions[1].text.endsWith(QStringLiteral("\n  a.jpg")));
    const RunReport refused = window.dialogs.reports[1];
    EXPECT_TRUE(refused.problem);
    EXPECT_TRUE(refused.offer_rename());
    EXPECT_TRUE(
        refused.summary.contains(QStringLiteral("\n  Different photo, same name (not sent): 1\n")));
    // The clash is counted under its own heading and not as a photo that is already there, which
    // would suggest that nothing is left to do.
    EXPECT_TRUE(refused.summary.contains(QStringLiteral("\n  Skipped (already uploaded): 0\n")));
    const RunReport renamed = window.dialogs.reports[2];
    EXPECT_EQ(renamed.title, QStringLiteral("Upload complete"));
    EXPECT_TRUE(window.log_lines().contains(
        QStringLiteral("a.jpg goes as a-2.jpg: the event holds a different photo of that name.")));
    ASSERT_TRUE(window.wait_idle());
    // The three photos of the first run plus a-2.jpg; the a.jpg already on the event keeps its
    // name.
    EXPECT_EQ(server.uploaded_names("12345678", EMAIL).size(), 4u);
}

// Another program's run to the same event for the same photographer holds the window's run
// until it is done; the log names it.
TEST_F(UploadTab, TheRunWaitsForAnotherRunOfThePhotographer) {
    // Stands in for another program by taking the claim for the same event and photographer, in
    // the folder under the window's preferences. It has to be held before the upload starts, and
    // its last argument is the name that the log must show.
    std::unique_ptr<RunClaim> other = RunClaim::try_take(
        window.prefs_folder / "run_claims", "12345678", EMAIL, "lumora-upload (process 4242)");
    ASSERT_NE(other, nullptr);
    assign("12345678");
    choose(photos.path());
    window.dialogs.answers = {true};
    window.press_start("startUploadButton");
    const QString waiting = QStringLiteral(
        "Another run on this computer is sending photos to this event for this photographer: "
        "lumora-upload (process 4242). This run waits until it is done, then sends what that run "
        "did not.");
    // Waits for the log line because the window cannot become idle while the claim is held.
    ASSERT_TRUE(testing::wait_until([&] { return window.log_lines().contains(waiting); }));
    EXPECT_TRUE(window.busy());
    // The window counts as busy, but no photo may leave before the other run is done.
    EXPECT_TRUE(server.uploaded_names("12345678", EMAIL).empty());

    // Destroying the claim releases it, and the waiting run goes on without any action by the
    // user.
    other.reset();
    ASSERT_TRUE(window.wait_idle());
    EXPECT_TRUE(
        window.log_lines().contains(QStringLiteral("The other run is done; this run goes on.")));
    EXPECT_EQ(server.uploaded_names("12345678", EMAIL).size(), 3u);
}

TEST_F(UploadTab, SameNamesAreListedBeforeAnythingIsSentAndInTheReport) {
    // Together with SetUp's photos this makes five photos under three names. The two copies lie in
    // subfolders and are the ones held back; a.jpg and b.png at the top keep their names.
    testing::write_file(photos / "day2" / "a.jpg", testing::make_jpeg(30, 20));
    testing::write_file(photos / "day3" / "b.png", testing::make_png(20, 30));
    assign("12345678");
    choose(photos.path());
    window.dialogs.answers = {true};
    // Any number other than 0 would do: if the hook did not run, the comparison with 0 fails.
    std::size_t sent_at_question = 99;
    window.dialogs.on_call = [&](const DialogCall& call) {
        if (call.kind == QStringLiteral("question"))
            sent_at_question = server.requests(UPLOAD_PATH).size();
    };
    window.press_start("startUploadButton");
    const auto questions = window.dialogs.of_kind(QStringLiteral("question"));
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(sent_at_question, 0u);
    // Each clash is listed by its path below the chosen folder, with the photo that keeps the name
    // in brackets. Building the path from parts gives it the separators of the platform.
    EXPECT_TRUE(questions[0].text.endsWith(
        QStringLiteral("\n\nSame file name twice: the event keeps one photo per name, so 2 "
                       "photo(s) will not be sent:\n  ") +
        shown(fs::path("day2") / "a.jpg") + QStringLiteral(" (same name as a.jpg)\n  ") +
        shown(fs::path("day3") / "b.png") + QStringLiteral(" (same name as b.png)")))
        << questions[0].text.toStdString();

    ASSERT_TRUE(window.wait_idle());
    ASSERT_EQ(window.dialogs.reports.size(), 1u);
    // Under their own heading, with "Upload under a new name" and without a retry that would
    // only fail again; such a run is never complete.
    const RunReport& report = window.dialogs.reports[0];
    EXPECT_TRUE(report.failures.isEmpty());
    EXPECT_TRUE(report.same_names.isEmpty());  // none clashes with the event
    // Ends the test on a wrong size, because the first entry is read next.
    ASSERT_EQ(report.same_in_run.size(), 2);
    EXPECT_TRUE(
        report.same_in_run[0].startsWith(shown(fs::path("day2") / "a.jpg") + QStringLiteral(": ")));
    EXPECT_TRUE(report.offer_rename());
    EXPECT_FALSE(report.offer_retry());
    EXPECT_TRUE(report.problem);
    // Each photo counts once: not sent for its name, not also failed.
    EXPECT_EQ(report.title, QStringLiteral("Upload finished — 2 photo(s) not sent for their name"));
    EXPECT_TRUE(report.summary.contains(QStringLiteral("\n  Failed: 0\n")));
    EXPECT_TRUE(report.summary.contains(
        QStringLiteral("\n  Same name as an earlier photo of this run (not sent): 2\n")));
    // Five photos were found and two were held back for their names, so three arrive.
    EXPECT_EQ(server.uploaded_names("12345678", EMAIL).size(), 3u);
}

TEST_F(UploadTab, TheConfirmationFollowsTheEventQualityAndNoStartsNothing) {
    // The head is the first line of the question and the tail its last sentence. The folder line
    // between them is the same in each case and is added in the comparison.
    struct Case {
        const char* event_code;
        const char* head;
        const char* tail;
    };
    const std::vector<Case> cases = {
        {"11111111", "Upload 3 photo(s) to \"Original Event\"?",
         "Photos will upload at original size (no scaling)."},
        {"22222222", "Upload 3 photo(s) to \"One MB Event\"?",
         "Photos will be scaled to ≤1 MB as per the event configuration before upload."},
        {"33333333", "Upload 3 photo(s) to \"Three MB Event\"?",
         "Photos will be scaled to ≤3 MB as per the event configuration before upload."},
    };
    // Chosen once, before any assignment; the choice has to survive each change of event in the
    // loop.
    choose(photos.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event_code);
        assign(c.event_code);
        // Taken after the validation, whose own log lines would otherwise count as a difference.
        const QString log_before = window.log()->toPlainText();
        // Drops the folder chooser and earlier questions, so that the single recorded call is this
        // case's confirmation.
        window.dialogs.calls.clear();
        window.dialogs.answers = {false};
        window.press_start("startUploadButton");
        ASSERT_EQ(window.dialogs.calls.size(), 1u);
        EXPECT_EQ(window.dialogs.calls[0].title, QStringLiteral("Start upload"));
        EXPECT_EQ(window.dialogs.calls[0].text,
                  QString::fromUtf8(c.head) + QStringLiteral("\nFolder: ") + shown(photos.path()) +
                      QStringLiteral("\n\n") + QString::fromUtf8(c.tail));
        EXPECT_FALSE(window.busy());
        EXPECT_EQ(window.log()->toPlainText(), log_before);
        // Asks for the uploads of this case's event, which must be empty after a "no".
        EXPECT_TRUE(server.uploaded_names(c.event_code, EMAIL).empty());
    }
}

TEST_F(UploadTab, RefusalsShowTheirDialogOrKeepTheButtonOff) {
    TempFolder empty{"lumora-upload-empty"};
    // There is a file in a subfolder but no photo, so the count of 0 comes from the image search
    // and not from an empty folder.
    testing::write_file(empty / "sub" / "readme.txt", std::string("x"));
    struct Case {
        const char* name;
        // Brings a freshly restarted window into the state of the case. It receives the fixture as
        // an argument, so a case that needs nothing else captures nothing.
        std::function<void(UploadTab&)> arrange;
        const char* kind;  // nullptr: "Start upload" cannot be pressed
        const char* title;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"no assignment", [&](UploadTab& t) { t.choose(t.photos.path()); }, nullptr, "", ""},
        {"no folder", [](UploadTab& t) { t.assign("12345678"); }, nullptr, "", ""},
        {"Drive without a scan",
         [](UploadTab& t) {
             t.assign("12345678");
             t.window.select_source(QStringLiteral("Google Drive"));
         },
         nullptr, "", ""},
        {"no photo quality",
         [&](UploadTab& t) {
             // The folder and the assignment are both there, so the button is on; the missing
             // quality is reported when it is pressed. The case also sets the two in the opposite
             // order to the next one.
             t.choose(t.photos.path());
             t.assign("44444444");
         },
         "error", "Photo quality required",
         "This event has no photo quality setting (Original / 1/2/3 MB).\nAsk the event admin "
         "to set Photo quality before uploading."},
        {"folder without images",
         [&](UploadTab& t) {
             t.assign("12345678");
             t.choose(empty.path());
             // A local folder with 0 photos does not switch the button off; the warning comes on
             // pressing it. A Drive scan without images, by contrast, leaves the button off.
             EXPECT_EQ(t.window.text("fileCountLine"), QStringLiteral("0 image file(s) found"));
         },
         "warning", "Upload", "No image files found in the selected folder."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a new window the folder or assignment of the case before would still be set, and
        // the cases that expect a disabled button would fail.
        window.restart();
        c.arrange(*this);
        // Arranging may open a folder chooser; clearing the calls here leaves just what the start
        // itself shows.
        window.dialogs.calls.clear();
        if (!c.kind) {
            EXPECT_FALSE(upload()->isEnabled());
        } else {
            ASSERT_TRUE(upload()->isEnabled());
            window.press_start("startUploadButton");
            const auto shown_messages = messages();
            ASSERT_EQ(shown_messages.size(), 1u);
            EXPECT_EQ(shown_messages[0].kind, QString::fromUtf8(c.kind));
            EXPECT_EQ(shown_messages[0].title, QString::fromUtf8(c.title));
            EXPECT_EQ(shown_messages[0].text, QString::fromUtf8(c.text));
        }
        EXPECT_FALSE(window.busy());
    }
}

TEST_F(UploadTab, ScanWithoutAResultValidatesInstead) {
    window.fill(QStringLiteral("12345678"), QString::fromUtf8(EMAIL));
    window.select_source(QStringLiteral("Google Drive"));
    // The form is filled but not validated, so the click starts the validation in place of a scan
    // and tells the user to scan again.
    window.button("scanDriveButton")->click();
    EXPECT_EQ(window.status(), QStringLiteral("Validating assignment — scan again when ready."));
    EXPECT_TRUE(messages().empty());
    ASSERT_TRUE(testing::wait_until([&] { return window.validated(); }));
    EXPECT_FALSE(window.busy());  // the scan does not start by itself

    // The edit makes the earlier validation void, and an address without a dot after the @ is not
    // enough to begin a new one. The click therefore ends in a message.
    window.entry("emailEntry")->setText(QStringLiteral("ph@example"));
    window.button("scanDriveButton")->click();
    const auto shown_messages = messages();
    ASSERT_EQ(shown_messages.size(), 1u);
    EXPECT_EQ(shown_messages[0].title, QStringLiteral("Google Drive"));
    EXPECT_EQ(shown_messages[0].text, QStringLiteral("Validate your event code and email first."));
}

TEST_F(UploadTab, CancelEndsTheRunWithACancelledReport) {
    // Five more photos on top of SetUp's three make the 8 that the bar and the server count are
    // compared with.
    for (int i = 0; i < 5; ++i) {
        testing::write_file(photos / ("more" + std::to_string(i) + ".jpg"),
                            testing::make_jpeg(32, 32));
    }
    // The first four uploads are held back by 400 ms each, so that photos are still waiting when
    // Cancel is clicked. Without the delay the run could finish first.
    server.script(
        UPLOAD_PATH,
        nlohmann::json::array(
            {{{"delay_ms", 400}}, {{"delay_ms", 400}}, {{"delay_ms", 400}}, {{"delay_ms", 400}}}));
    assign("12345678");
    choose(photos.path());
    window.dialogs.answers = {true};
    window.press_start("startUploadButton");
    // Clicked right after the start. The status line changes at once, while the run itself ends
    // later, after the uploads already under way.
    window.button("cancelButton")->click();
    EXPECT_EQ(window.status(), QStringLiteral("Cancellation requested…"));
    ASSERT_TRUE(window.wait_idle());

    ASSERT_EQ(window.dialogs.reports.size(), 1u);
    EXPECT_EQ(window.dialogs.reports[0].title, QStringLiteral("Upload cancelled"));
    EXPECT_TRUE(window.dialogs.reports[0].problem);
    EXPECT_TRUE(
        window.dialogs.reports[0].summary.contains(QStringLiteral("\n  Status: Cancelled\n")));
    EXPECT_TRUE(window.status().startsWith(QStringLiteral("Cancelled — ")));
    // The bar shows what was done before the cancel, not a full bar.
    const auto sent = server.uploaded_names("12345678", EMAIL).size();
    EXPECT_LT(sent, 8u);
    EXPECT_EQ(window.bar()->maximum(), 8);
    // Compared with the server's own count, so a photo that was under way at the cancel has to be
    // counted by the window if it arrived.
    EXPECT_EQ(window.bar()->value(), static_cast<int>(sent));
}

TEST_F(UploadTab, KeepWatchingUploadsArrivalsUntilCancel) {
    assign("12345678");
    choose(photos.path());
    auto* keep_watching = window.find<QCheckBox>("keepWatching");
    ASSERT_NE(keep_watching, nullptr);
    QWidget* card = window.find<QWidget>("photosCard");
    // isVisibleTo asks whether the box would show if the card did. isVisible would be false here,
    // as this test does not show the window.
    EXPECT_TRUE(keep_watching->isVisibleTo(card));
    // Has to be set before the start, since it turns the run into a watch and adds the sentence
    // checked below to the confirmation.
    keep_watching->setChecked(true);
    window.dialogs.answers = {true};
    window.press_start("startUploadButton");
    const auto questions = window.dialogs.of_kind(QStringLiteral("question"));
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_TRUE(questions[0].text.endsWith(
        QStringLiteral("Then the folder is watched: each new photo is uploaded once it is "
                       "completely written, until you press Cancel.")));

    // Waits for the server's count because a watch does not become idle after the first photos.
    ASSERT_TRUE(
        testing::wait_until([&] { return server.uploaded_names("12345678", EMAIL).size() == 3u; }));
    // Goes into a subfolder that did not exist at the start, so the watch has to notice new
    // folders as well as new files.
    testing::write_file(photos / "later" / "d.jpg", testing::make_jpeg(64, 48));
    ASSERT_TRUE(testing::wait_until([&] {
        // The 4 is the total since the start: three photos from the folder and one arrival.
        return window.status().startsWith(QStringLiteral("Watching — 4 uploaded, 0 failed"));
    })) << window.status().toStdString();
    EXPECT_TRUE(window.busy());  // a watch holds the window busy until Cancel
    EXPECT_FALSE(upload()->isEnabled());
    // The folder's count follows the photo that arrived.
    ASSERT_TRUE(testing::wait_until([&] {
        return window.text("fileCountLine") == QStringLiteral("4 image file(s) found");
    })) << window.text("fileCountLine").toStdString();

    window.button("cancelButton")->click();
    ASSERT_TRUE(window.wait_idle());
    ASSERT_EQ(window.dialogs.reports.size(), 1u);
    // Cancel is how a watch ends: nothing went wrong, so no warning.
    EXPECT_EQ(window.dialogs.reports[0].title, QStringLiteral("Watch ended"));
    EXPECT_FALSE(window.dialogs.reports[0].problem);
    EXPECT_TRUE(window.dialogs.reports[0].summary.contains(QStringLiteral("\n  Uploaded: 4\n")));
    EXPECT_TRUE(
        window.dialogs.reports[0].summary.contains(QStringLiteral("\n  Status: Watch ended\n")));
    EXPECT_EQ(server.uploaded_names("12345678", EMAIL).size(), 4u);

    // A Drive source has nothing to watch.
    window.select("sourceCombo", QStringLiteral("Google Drive"));
    EXPECT_FALSE(keep_watching->isVisibleTo(card));
}

// The run asks and sends over the connection of the validation that holds the assignment, so its
// first photo needs no new handshake; a validation of another event replaces the older one's.
TEST_F(UploadTab, TheRunGoesOverTheConnectionThatValidated) {
    // Two validations in a row, so that the server sees one connection for the replaced assignment
    // and another for the one in force.
    assign("22222222");
    assign("12345678");
    const nlohmann::json validations = server.requests(VALIDATE_UPLOAD_PATH);
    ASSERT_EQ(validations.size(), 2u);
    const long long older = validations[0]["connection"].get<long long>();
    const long long validated = validations[1]["connection"].get<long long>();
    // If both validations had shared a connection, the comparison further down could not tell
    // which of them the run used.
    ASSERT_NE(older, validated);

    choose(photos.path());
    window.dialogs.answers = {true};
    window.press_start("startUploadButton");
    ASSERT_TRUE(window.wait_idle());
    ASSERT_EQ(server.uploaded_names("12345678", EMAIL).size(), 3u);

    const nlohmann::json sent = server.requests(UPLOAD_PATH);
    ASSERT_EQ(sent.size(), 3u);
    // Looks at the first photo alone; the connections of the later ones are left open, because
    // other workers may send them.
    EXPECT_EQ(sent[0]["connection"].get<long long>(), validated) << sent[0].dump();
    // Says that the connection did not begin as a resumed TLS session, so the match above is not a
    // new connection opened from a saved session.
    EXPECT_FALSE(sent[0]["tls_resumed"].get<bool>());
    EXPECT_TRUE(server.uploaded_names("22222222", EMAIL).empty());
}

TEST_F(UploadTab, EditingTheAssignmentDuringARunDoesNotReachIt) {
    // One delayed reply keeps the run going long enough for the form to be edited while it is
    // busy.
    server.script(UPLOAD_PATH, nlohmann::json::array({{{"delay_ms", 300}}}));
    assign("12345678");
    choose(photos.path());
    window.dialogs.answers = {true};
    window.press_start("startUploadButton");
    ASSERT_TRUE(window.busy());
    // Changes both the event and the address. The run must go on with the values it started with,
    // so all three photos still arrive under the first assignment.
    window.fill(QStringLiteral("11111111"), QStringLiteral("someone.else@example.com"));
    ASSERT_TRUE(window.wait_idle());

    EXPECT_EQ(window.dialogs.reports.size(), 1u);
    EXPECT_EQ(server.uploaded_names("12345678", EMAIL).size(), 3u);
    EXPECT_TRUE(server.uploaded_names("11111111", EMAIL).empty());
    EXPECT_FALSE(upload()->isEnabled());  // waits for a new validation
    EXPECT_TRUE(window.button("compressButton")->isEnabled());
}

TEST_F(UploadTab, ADriveScanFillsTheCountAndTheUploadImportsIt) {
    assign("12345678");
    window.select_source(QStringLiteral("Google Drive"));
    // The panels are checked relative to the window because it is not shown in this test.
    EXPECT_TRUE(window.find("drivePanel")->isVisibleTo(window.window.get()));
    EXPECT_FALSE(window.find("localFolderPanel")->isVisibleTo(window.window.get()));
    EXPECT_EQ(window.text("fileCountLine"),
              QStringLiteral("Paste a Google Drive folder URL and scan it first."));
    EXPECT_FALSE(upload()->isEnabled());

    // No link has been entered yet, so the click gives a message and the window does not become
    // busy.
    window.button("scanDriveButton")->click();
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].title, QStringLiteral("Google Drive"));
    EXPECT_EQ(messages()[0].text, QStringLiteral("Paste a Google Drive folder URL first."));
    // Makes the "Busy" message further down the only one counted there.
    window.dialogs.calls.clear();

    // The blanks around the link must not stop it from being recognised, as happens easily when a
    // link is pasted.
    window.entry("driveUrlEntry")
        ->setText(QStringLiteral("  ") + drive_url("Shoot1") + QStringLiteral("  "));
    window.button("scanDriveButton")->click();
    EXPECT_TRUE(window.busy());
    EXPECT_EQ(window.bar()->maximum(), 0);  // animated
    EXPECT_EQ(window.status(), QStringLiteral("Scanning Google Drive folder…"));
    EXPECT_EQ(window.last_log_line(), QStringLiteral("Scanning Google Drive folder…"));
    // A second click during the scan is refused with a message and does not disturb the scan,
    // which completes below with its 2 images.
    window.button("scanDriveButton")->click();
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].title, QStringLiteral("Busy"));
    EXPECT_EQ(messages()[0].text, QStringLiteral("A task is already running."));
    ASSERT_TRUE(window.wait_idle());

    const QString scanned =
        QStringLiteral("Scanned Google Drive folder \"Shoot1\": 2 image(s) including subfolders.") +
        ACCOUNT_SUFFIX;
    EXPECT_EQ(window.status(), scanned);
    // The status line holds the sentence as it is, while the log shows the address with
    // non-breaking hyphens. A plain comparison with the log would fail.
    EXPECT_EQ(window.last_log_line(), with_unbroken_addresses(scanned));
    EXPECT_EQ(
        window.text("fileCountLine"),
        QStringLiteral("Google Drive \"Shoot1\": 2 image file(s) found (including subfolders)"));
    // A maximum above 0 ends the animation that the scan began by setting it to 0.
    EXPECT_GT(window.bar()->maximum(), 0);
    EXPECT_EQ(window.bar()->value(), 0);
    EXPECT_TRUE(upload()->isEnabled());

    window.dialogs.calls.clear();
    window.dialogs.answers = {true};
    std::vector<int> bar_values;
    // Connected before the start so that each change of the bar during the run is recorded for the
    // order check at the end.
    QObject::connect(window.bar(), &QProgressBar::valueChanged,
                     [&](int value) { bar_values.push_back(value); });
    window.press_start("startUploadButton");
    ASSERT_FALSE(window.dialogs.calls.empty());
    EXPECT_EQ(window.dialogs.calls[0].title, QStringLiteral("Start upload"));
    EXPECT_EQ(window.dialogs.calls[0].text,
              QStringLiteral("Import 2 Google Drive photo(s) to \"Test Event\"?\nGoogle Drive "
                             "folder: Shoot1\n\nPhotos will be scaled to ≤2 MB as per the event "
                             "configuration, then uploaded. Already-uploaded names are skipped."));
    // The bar fills once over both stages: the downloads, then the uploads.
    EXPECT_EQ(window.bar()->maximum(), 4);
    EXPECT_EQ(window.last_log_line(),
              QStringLiteral("Upload started — 2 file(s) from Google Drive \"Shoot1\" (adaptive "
                             "workers, default max 2)"));
    ASSERT_TRUE(window.wait_idle());
    ASSERT_EQ(window.dialogs.reports.size(), 1u);
    EXPECT_EQ(window.dialogs.reports[0].title, QStringLiteral("Upload complete"));
    EXPECT_TRUE(
        matches(QStringLiteral("^Finished — 2 uploaded, 0 failed in \\d+s$"), window.status()))
        << window.status().toStdString();
    EXPECT_EQ(server.uploaded_names("12345678", EMAIL).size(), 2u);
    // One pass: the bar never goes back and ends full.
    EXPECT_TRUE(std::is_sorted(bar_values.begin(), bar_values.end()));
    // Two photos are counted twice, once for the download and once for the upload: 2 + 2 = 4.
    EXPECT_EQ(window.bar()->value(), 4);
}

TEST_F(UploadTab, TheDriveConfirmationForAnOriginalSizeEvent) {
    assign("11111111");
    window.select_source(QStringLiteral("Google Drive"));
    scan("Shoot1");
    window.dialogs.calls.clear();
    window.dialogs.answers = {false};
    // Taken after the scan, which writes to the log itself; declining the question must then add
    // nothing.
    const QString log_before = window.log()->toPlainText();
    window.press_start("startUploadButton");
    ASSERT_EQ(window.dialogs.calls.size(), 1u);
    EXPECT_EQ(window.dialogs.calls[0].text,
              QStringLiteral("Import 2 Google Drive photo(s) to \"Original Event\"?\nGoogle Drive "
                             "folder: Shoot1\n\nPhotos will upload at original size (no "
                             "scaling). Already-uploaded names are skipped."));
    EXPECT_FALSE(window.busy());
    EXPECT_EQ(window.log()->toPlainText(), log_before);
}

TEST_F(UploadTab, ACancelledRescanKeepsTheRecordsOfTheSameLink) {
    assign("12345678");
    window.select_source(QStringLiteral("Google Drive"));
    scan("Shoot1");
    // The line of the completed scan, kept to show that the cancelled one neither clears nor
    // replaces it.
    const QString count_line = window.text("fileCountLine");

    // Holds the reply for 500 ms so that the click on Cancel falls while the request is still out.
    server.script(SCAN_PATH, nlohmann::json::array({{{"delay_ms", 500}}}));
    window.button("scanDriveButton")->click();
    window.button("cancelButton")->click();
    EXPECT_EQ(window.status(), QStringLiteral("Cancellation requested…"));
    EXPECT_TRUE(window.busy());  // the scan ends only when its request returns
    ASSERT_TRUE(window.wait_idle());

    EXPECT_EQ(window.status(), QStringLiteral("Google Drive scan cancelled."));
    EXPECT_EQ(window.last_log_line(), QStringLiteral("Google Drive scan cancelled."));
    EXPECT_EQ(window.text("fileCountLine"), count_line);
    // The link has not changed, so the two images of the first scan can still be imported. A
    // failed rescan, in contrast, discards them.
    EXPECT_TRUE(upload()->isEnabled());
    EXPECT_EQ(window.bar()->value(), 0);
    EXPECT_TRUE(messages().empty());
}

TEST_F(UploadTab, OnlyAScannedLinkCanBeImported) {
    assign("12345678");
    window.select_source(QStringLiteral("Google Drive"));
    scan("Shoot1");
    // Makes sure the button was on, or finding it off after the change of link would prove
    // nothing.
    ASSERT_TRUE(upload()->isEnabled());

    // Another link: the old scan is gone.
    window.entry("driveUrlEntry")->setText(drive_url("Empty"));
    EXPECT_FALSE(upload()->isEnabled());
    EXPECT_EQ(window.text("fileCountLine"),
              QStringLiteral("Paste a Google Drive folder URL and scan it first."));

    // A rescan of the first link that fails leaves nothing to import either.
    window.entry("driveUrlEntry")->setText(drive_url("Shoot1"));
    scan("Shoot1");
    ASSERT_TRUE(upload()->isEnabled());
    // One scripted reply only: had the scan asked again after the 500, the second answer would
    // have been a normal one and no error would have appeared.
    server.script(SCAN_PATH, nlohmann::json::array({{{"status", 500}}}));
    // Starts as true so that the check fails if no dialog opens. The window has to be idle again
    // before the error is shown.
    bool busy_at_dialog = true;
    window.dialogs.on_call = [&](const DialogCall&) { busy_at_dialog = window.busy(); };
    window.button("scanDriveButton")->click();
    ASSERT_TRUE(window.wait_idle());
    const auto errors = window.dialogs.of_kind(QStringLiteral("error"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].title, QStringLiteral("Task failed"));
    EXPECT_FALSE(busy_at_dialog);
    EXPECT_EQ(window.status(), QStringLiteral("Task failed"));
    EXPECT_EQ(window.last_log_line(), QStringLiteral("ERROR: ") + errors[0].text);
    // A failure counts differently from a cancel: although the link is the one scanned before, its
    // images are no longer offered.
    EXPECT_FALSE(upload()->isEnabled());
    EXPECT_TRUE(window.button("compressButton")->isEnabled());
    EXPECT_EQ(window.text("fileCountLine"),
              QStringLiteral("Paste a Google Drive folder URL and scan it first."));
}

TEST_F(UploadTab, AScanWithoutImagesAndABadLink) {
    assign("12345678");
    window.select_source(QStringLiteral("Google Drive"));
    // The link is taken without complaint when entered; the error arrives through the scan and is
    // shown as a failed task.
    window.entry("driveUrlEntry")->setText(QStringLiteral("https://example.com/not-a-drive-link"));
    window.button("scanDriveButton")->click();
    ASSERT_TRUE(window.wait_idle());
    const auto errors = window.dialogs.of_kind(QStringLiteral("error"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].text.contains(QStringLiteral("Invalid Google Drive folder link")))
        << errors[0].text.toStdString();

    // A valid link to a folder without images is a normal result: it is reported in the status
    // line and the count, and not as an error.
    scan("Empty");
    EXPECT_EQ(window.status(),
              QStringLiteral("Scanned Google Drive folder \"Empty\": no image files found.") +
                  ACCOUNT_SUFFIX);
    EXPECT_EQ(
        window.text("fileCountLine"),
        QStringLiteral("Google Drive \"Empty\": 0 image file(s) found (including subfolders)"));
    // The scan succeeded, but with 0 images there is nothing to import, so the button stays off.
    EXPECT_FALSE(upload()->isEnabled());
}

TEST_F(UploadTab, SwitchingSourcesKeepsThePanelInPlaceAndRecounts) {
    // The window has to be shown here, because isVisible and the positions compared below mean
    // nothing before it has been laid out.
    window.window->show();
    assign("12345678");
    choose(photos.path());
    // Lets the layout come to rest before its position is read as the reference for both panels.
    testing::settle(window.window.get());
    QWidget* local = window.find("localFolderPanel");
    QWidget* drive = window.find("drivePanel");
    const int local_top = local->geometry().top();

    window.select_source(QStringLiteral("Google Drive"));
    testing::settle(window.window.get());
    EXPECT_TRUE(drive->isVisible());
    EXPECT_FALSE(local->isVisible());
    EXPECT_EQ(drive->geometry().top(), local_top);
    EXPECT_FALSE(upload()->isEnabled());

    // Added while the Drive panel is showing, so the change from 3 to 4 proves that going back
    // counts the folder again and does not reuse the old number.
    testing::write_file(photos / "late.jpg", testing::make_jpeg(32, 32));
    window.select_source(QStringLiteral("This PC"));
    // The count runs in the background, so right after the switch the line holds its placeholder.
    EXPECT_EQ(window.text("fileCountLine"), QStringLiteral("Counting…"));
    ASSERT_TRUE(testing::wait_until(
        [&] { return window.text("fileCountLine") == QStringLiteral("4 image file(s) found"); }));
    EXPECT_TRUE(local->isVisible());
    EXPECT_EQ(local->geometry().top(), local_top);
    EXPECT_TRUE(upload()->isEnabled());

    // A scan that completes after "This PC" was selected still reports under the local panel.
    window.select_source(QStringLiteral("Google Drive"));
    window.entry("driveUrlEntry")->setText(drive_url("Shoot1"));
    // The 300 ms delay lets the source be switched back while the scan is still running.
    server.script(SCAN_PATH, nlohmann::json::array({{{"delay_ms", 300}}}));
    window.button("scanDriveButton")->click();
    window.select_source(QStringLiteral("This PC"));
    ASSERT_TRUE(window.wait_idle());
    ASSERT_TRUE(window.wait_background_answers_in());  // a recount's answer is stale by now
    EXPECT_TRUE(local->isVisible());
    // The line ends with the scan's result even though the local panel is in front; the recount
    // started by the switch must not overwrite it.
    EXPECT_EQ(
        window.text("fileCountLine"),
        QStringLiteral("Google Drive \"Shoot1\": 2 image file(s) found (including subfolders)"));
    EXPECT_TRUE(upload()->isEnabled());
}

TEST_F(UploadTab, TheChooserOpensAtTheLastChoiceAndANewChoiceMakesTheOldCountStale) {
    // Left without files, so its count is 0 and cannot be confused with the 3 of the first folder.
    TempFolder other{"lumora-upload-other"};
    choose(photos.path());
    window.dialogs.folders = {QString::fromStdString(other.path().string())};
    window.button("chooseFolderButton")->click();
    const auto choosers = window.dialogs.of_kind(QStringLiteral("folder"));
    ASSERT_EQ(choosers.size(), 2u);
    // Empty, since no folder had been chosen before; the second chooser then opens at the first
    // choice.
    EXPECT_EQ(choosers[0].start_folder, QString());
    EXPECT_EQ(fs::path(choosers[1].start_folder.toStdString()), photos.path());
    // Done when the placeholder has gone, whichever number has taken its place; the exact number
    // is checked after the background answers are in.
    ASSERT_TRUE(testing::wait_until(
        [&] { return window.text("fileCountLine") != WindowHarness::counting(); }));
    // The first folder's count, if still running, ends stale.
    ASSERT_TRUE(window.wait_background_answers_in());
    EXPECT_EQ(window.text("fileCountLine"), QStringLiteral("0 image file(s) found"));
}

TEST_F(UploadTab, AFolderDroppedOnTheTabBecomesTheChosenFolder) {
    // Puts the tab on the other source first, so that the drop has to bring it back to "This PC"
    // by itself.
    window.select_source(QStringLiteral("Google Drive"));
    QWidget* page = window.find("uploadPage");
    ASSERT_TRUE(drop_onto(page, {photos.path()}));
    EXPECT_EQ(window.combo("sourceCombo")->currentText(), QStringLiteral("This PC"));
    EXPECT_EQ(window.text("chooseFolderText"), shown(photos.path()));
    ASSERT_TRUE(testing::wait_until(
        [&] { return window.text("fileCountLine") == QStringLiteral("3 image file(s) found"); }));
}

// Photos dropped from the file manager choose their folder (whose photos the run then offers);
// a drop that cannot be taken says why, in the status line and the log.
TEST_F(UploadTab, DroppedPhotosChooseTheirFolderAndARefusalSaysWhy) {
    TempFolder card{"lumora-upload-dropped"};
    testing::write_file(card / "x.jpg", testing::make_jpeg(20, 20));
    testing::write_file(card / "y.jpg", testing::make_jpeg(20, 20));
    QWidget* page = window.find("uploadPage");
    // Two photos of the same folder are accepted and lead to that folder; the count that follows
    // is the folder's and not the number of dropped files.
    ASSERT_TRUE(drop_onto(page, {card / "x.jpg", card / "y.jpg"}));
    EXPECT_EQ(window.text("chooseFolderText"), shown(card.path()));
    ASSERT_TRUE(testing::wait_until(
        [&] { return window.text("fileCountLine") == QStringLiteral("2 image file(s) found"); }));

    struct Case {
        std::vector<fs::path> dropped;
        QString why;
    };
    // One case for each reason: a file that is not a photo, photos from two folders (trip is a
    // folder of its own), and two folders at once.
    const std::vector<Case> cases = {
        {{photos / "notes.txt"},
         QStringLiteral("Not a photo: notes.txt. Drop a folder or photos.")},
        {{photos / "a.jpg", photos / "trip" / "c.jpg"},
         QStringLiteral("The photos come from more than one folder; drop the photos of one "
                        "folder, or the folder.")},
        {{photos.path(), card.path()}, QStringLiteral("Drop one folder at a time.")},
    };
    for (const Case& c : cases) {
        // The answer of drop_onto is not used; what counts is that the reason appears, in the same
        // words, in the status line and the log.
        drop_onto(page, c.dropped);
        EXPECT_EQ(window.status(), c.why);
        EXPECT_EQ(window.last_log_line(), c.why);
        EXPECT_EQ(window.text("chooseFolderText"), shown(card.path()));  // the choice stays
    }
}

TEST_F(UploadTab, ClosingDuringARunAsksFirst) {
    // Two replies held for 500 ms keep the run busy while the window is asked to close twice.
    server.script(UPLOAD_PATH, nlohmann::json::array({{{"delay_ms", 500}}, {{"delay_ms", 500}}}));
    assign("12345678");
    choose(photos.path());
    window.window->show();
    window.dialogs.answers = {true, false, true};  // start; then "no", then "yes" to quitting
    window.press_start("startUploadButton");
    ASSERT_TRUE(window.busy());

    // close() returns false when the window refuses the close event, which is what answering "no"
    // must lead to.
    EXPECT_FALSE(window.window->close());
    EXPECT_TRUE(window.window->isVisible());
    EXPECT_TRUE(window.busy());
    const auto questions = window.dialogs.of_kind(QStringLiteral("question"));
    ASSERT_EQ(questions.size(), 2u);
    // The first question belongs to the start of the upload, the second to the attempt to close.
    EXPECT_EQ(questions[1].text, QStringLiteral("A task is running. Stop it and quit?"));
    EXPECT_TRUE(questions[1].default_no);  // Enter and Escape keep the run
    EXPECT_FALSE(questions[0].default_no);

    // Uses the third answer, the "yes".
    EXPECT_TRUE(window.window->close());
    EXPECT_FALSE(window.window->isVisible());
    window.window.reset();  // stops the run and waits for it
    // Counted after the window is gone, so no upload can still be adding to it. Fewer than three
    // photos shows that the run was stopped and not carried through to its end.
    EXPECT_LT(server.uploaded_names("12345678", EMAIL).size(), 3u);
}

TEST_F(UploadTab, ClosingWhenIdleAsksNothing) {
    window.window->show();
    EXPECT_TRUE(window.window->close());
    // Looks at recorded calls of every kind, so a message would fail the test just as a question
    // would.
    EXPECT_TRUE(window.dialogs.calls.empty());
}

}  // namespace
}  // namespace lumora
