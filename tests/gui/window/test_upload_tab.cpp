// The Upload tab against the local service: choosing photos, the checks and confirmations
// before an upload, the run with its progress and report, cancelling, and the Drive flow.

#include <gtest/gtest.h>

#include <QFrame>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <filesystem>
#include <string>
#include <vector>

#include "core/net/service.h"
#include "core/startup/paths.h"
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

const char* const EMAIL = "ph@example.com";
const char* const UPLOAD_PATH = "/api/photographer/upload-file-fast";
const char* const SCAN_PATH = "/api/photographer/drive/scan";
const QString ACCOUNT_SUFFIX =
    QStringLiteral(" System account: lumora-drive@lumora-devserver.iam.gserviceaccount.com.");

QString qpath(const fs::path& path) {
    return QString::fromStdString(path.string());
}

QString shown(const fs::path& path) {
    return QString::fromStdString(display_path(path));
}

QString drive_url(const std::string& folder) {
    return QString::fromStdString("https://drive.google.com/drive/folders/" + folder);
}

bool matches(const QString& pattern, const QString& text) {
    return QRegularExpression(pattern).match(text).hasMatch();
}

class UploadTab : public ::testing::Test {
  public:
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

    // Holds the service's real validation answer for this assignment, as a validation would.
    void assign(const std::string& event_code) {
        window->event_code_var.set(QString::fromStdString(event_code));
        window->email_var.set(QString::fromUtf8(EMAIL));
        window->validation = validate_upload(server.settings(), event_code, EMAIL);
        window->refresh_upload_button();
    }

    void choose(const fs::path& folder) {
        window.dialogs.folders = {qpath(folder)};
        window->choose_folder_btn->click();
    }

    void select_source(const QString& source) {
        window->upload_source_var.set(source);
        window->sync_upload_source_ui();
    }

    // Scans a folder of the emulated Drive and waits for the scan to end.
    void scan(const std::string& folder) {
        window->drive_url_var.set(drive_url(folder));
        window->scan_drive_btn->click();
        ASSERT_TRUE(window.wait_idle());
    }

    std::vector<DialogCall> messages() const { return window.dialogs.messages(); }

    testing::DevServer server;
    WindowHarness window{server.settings()};
    TempFolder photos{"lumora-upload-photos"};
};

TEST_F(UploadTab, AFolderUploadRunsFromConfirmationToReport) {
    assign("12345678");
    choose(photos.path());
    EXPECT_EQ(window->folder_var.get(), shown(photos.path()));
    EXPECT_EQ(window->file_count_var.get(), QStringLiteral("3 image file(s) found"));
    EXPECT_EQ(window.last_log_line(), QStringLiteral("Selected folder: ") + shown(photos.path()) +
                                          QStringLiteral(" (3 images)"));
    EXPECT_TRUE(window->upload_btn->isEnabled());

    window.dialogs.answers = {true};
    window->upload_btn->click();
    const auto questions = window.dialogs.of_kind(QStringLiteral("question"));
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].title, QStringLiteral("Start upload"));
    EXPECT_EQ(questions[0].text,
              QStringLiteral("Upload 3 photo(s) to \"Test Event\"?\n\nPhotos will be scaled to "
                             "≤2 MB as per the event configuration before upload."));

    EXPECT_TRUE(window->is_busy());
    EXPECT_EQ(window->progress->maximum(), 3);
    EXPECT_EQ(window->progress->value(), 0);
    EXPECT_FALSE(window->upload_btn->isEnabled());
    EXPECT_TRUE(window->cancel_btn->isEnabled());
    EXPECT_FALSE(window->compress_btn->isEnabled());
    EXPECT_EQ(window.last_log_line(),
              QStringLiteral(
                  "Upload started — 3 file(s) from this PC (adaptive workers, default max 2)"));

    ASSERT_TRUE(window.wait_idle());
    const auto infos = window.dialogs.of_kind(QStringLiteral("information"));
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].title, QStringLiteral("Upload complete"));
    EXPECT_TRUE(infos[0].text.startsWith(QStringLiteral("Upload summary\n  Event: Test Event\n")));
    EXPECT_TRUE(infos[0].text.contains(QStringLiteral("\n  Uploaded: 3\n")));
    EXPECT_TRUE(matches(QStringLiteral("^Finished — 3 uploaded, 0 failed in \\d+s$"),
                        window->status_var.get()))
        << window->status_var.get().toStdString();
    EXPECT_EQ(window->progress->value(), 3);
    EXPECT_EQ(window->progress->maximum(), 3);
    EXPECT_TRUE(window->upload_btn->isEnabled());
    EXPECT_FALSE(window->cancel_btn->isEnabled());

    int ok_lines = 0;
    for (const QString& line : window.log_lines()) {
        if (matches(QStringLiteral("^\\[[123]/3\\] OK — "), line)) ++ok_lines;
    }
    EXPECT_EQ(ok_lines, 3);
    EXPECT_EQ(server.uploaded_names("12345678", EMAIL).size(), 3u);
}

TEST_F(UploadTab, TheConfirmationFollowsTheEventQualityAndNoStartsNothing) {
    struct Case {
        const char* event_code;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"11111111",
         "Upload 3 photo(s) to \"Original Event\"?\n\nPhotos will upload at original size (no "
         "scaling)."},
        {"22222222",
         "Upload 3 photo(s) to \"One MB Event\"?\n\nPhotos will be scaled to ≤1 MB as per the "
         "event configuration before upload."},
        {"33333333",
         "Upload 3 photo(s) to \"Three MB Event\"?\n\nPhotos will be scaled to ≤3 MB as per the "
         "event configuration before upload."},
    };
    choose(photos.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event_code);
        assign(c.event_code);
        const QString log_before = window->log->toPlainText();
        window.dialogs.calls.clear();
        window.dialogs.answers = {false};
        window->start_upload();
        ASSERT_EQ(window.dialogs.calls.size(), 1u);
        EXPECT_EQ(window.dialogs.calls[0].title, QStringLiteral("Start upload"));
        EXPECT_EQ(window.dialogs.calls[0].text, QString::fromUtf8(c.text));
        EXPECT_FALSE(window->is_busy());
        EXPECT_EQ(window->log->toPlainText(), log_before);
        EXPECT_TRUE(server.uploaded_names(c.event_code, EMAIL).empty());
    }
}

TEST_F(UploadTab, RefusalsShowTheirDialogAndStartNothing) {
    TempFolder empty{"lumora-upload-empty"};
    testing::write_file(empty / "sub" / "readme.txt", std::string("x"));
    struct Case {
        const char* name;
        std::function<void(UploadTab&)> arrange;
        const char* kind;
        const char* title;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"no assignment", [](UploadTab&) {}, "warning", "Upload",
         "Enter your 8-digit event code and full email, then validate your assignment."},
        {"no photo quality",
         [&](UploadTab& t) {
             t.choose(t.photos.path());
             t.assign("44444444");
         },
         "error", "Photo quality required",
         "This event has no photo quality setting (Original / 1/2/3 MB).\nAsk the event admin "
         "to set Photo quality before uploading."},
        {"no folder", [](UploadTab& t) { t.assign("12345678"); }, "warning", "Upload",
         "Choose a photo folder first."},
        {"folder without images",
         [&](UploadTab& t) {
             t.assign("12345678");
             t.choose(empty.path());
             EXPECT_EQ(t.window->file_count_var.get(), QStringLiteral("0 image file(s) found"));
             EXPECT_TRUE(t.window->upload_btn->isEnabled());
         },
         "warning", "Upload", "No image files found in the selected folder."},
        {"Drive without a scan",
         [](UploadTab& t) {
             t.assign("12345678");
             t.select_source(QStringLiteral("Google Drive"));
         },
         "warning", "Upload", "Scan a Google Drive folder first."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window->validation.reset();
        window->folder_path.reset();
        window->event_code_var.set(QString());
        window->email_var.set(QString());
        select_source(QStringLiteral("This PC"));
        c.arrange(*this);
        window.dialogs.calls.clear();
        window->start_upload();
        const auto shown_messages = messages();
        ASSERT_EQ(shown_messages.size(), 1u);
        EXPECT_EQ(shown_messages[0].kind, QString::fromUtf8(c.kind));
        EXPECT_EQ(shown_messages[0].title, QString::fromUtf8(c.title));
        EXPECT_EQ(shown_messages[0].text, QString::fromUtf8(c.text));
        EXPECT_FALSE(window->is_busy());
        EXPECT_FALSE(window->cancel_btn->isEnabled());
    }
}

TEST_F(UploadTab, WithoutAResultButReadyFieldsStartAndScanValidateInstead) {
    window->event_code_var.set(QStringLiteral("12345678"));
    window->email_var.set(QString::fromUtf8(EMAIL));
    window->start_upload();
    EXPECT_EQ(window->status_var.get(),
              QStringLiteral("Validating assignment — click Start upload again when ready."));
    window->scan_drive_folder();
    EXPECT_EQ(window->status_var.get(),
              QStringLiteral("Validating assignment — scan again when ready."));
    EXPECT_TRUE(messages().empty());
    EXPECT_FALSE(window->is_busy());
    // The validation succeeds, but neither action starts by itself.
    ASSERT_TRUE(testing::wait_until([&] { return window->validation.has_value(); }));
    EXPECT_FALSE(window->is_busy());
    EXPECT_TRUE(window.dialogs.of_kind(QStringLiteral("question")).empty());

    window->validation.reset();
    window->email_var.set(QStringLiteral("ph@example"));
    window->scan_drive_folder();
    const auto shown_messages = messages();
    ASSERT_EQ(shown_messages.size(), 1u);
    EXPECT_EQ(shown_messages[0].title, QStringLiteral("Google Drive"));
    EXPECT_EQ(shown_messages[0].text, QStringLiteral("Validate your event code and email first."));
}

TEST_F(UploadTab, CancelEndsTheRunWithACancelledReport) {
    for (int i = 0; i < 5; ++i) {
        testing::write_file(photos / ("more" + std::to_string(i) + ".jpg"),
                            testing::make_jpeg(32, 32));
    }
    server.script(
        UPLOAD_PATH,
        nlohmann::json::array(
            {{{"delay_ms", 400}}, {{"delay_ms", 400}}, {{"delay_ms", 400}}, {{"delay_ms", 400}}}));
    assign("12345678");
    choose(photos.path());
    window.dialogs.answers = {true};
    window->upload_btn->click();
    window->cancel_btn->click();
    EXPECT_EQ(window->status_var.get(), QStringLiteral("Cancellation requested…"));
    EXPECT_TRUE(window->cancel_flag->load());
    ASSERT_TRUE(window.wait_idle());

    const auto infos = window.dialogs.of_kind(QStringLiteral("information"));
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].title, QStringLiteral("Upload cancelled"));
    EXPECT_TRUE(infos[0].text.contains(QStringLiteral("\n  Status: Cancelled\n")));
    EXPECT_TRUE(window->status_var.get().startsWith(QStringLiteral("Cancelled — ")));
    EXPECT_EQ(window->progress->value(), window->progress->maximum());  // 8 of 8: a full bar
    EXPECT_LT(server.uploaded_names("12345678", EMAIL).size(), 8u);
}

TEST_F(UploadTab, EditingTheAssignmentDuringARunDoesNotReachIt) {
    server.script(UPLOAD_PATH, nlohmann::json::array({{{"delay_ms", 300}}}));
    assign("12345678");
    choose(photos.path());
    window.dialogs.answers = {true};
    window->upload_btn->click();
    ASSERT_TRUE(window->is_busy());
    window->email_var.set(QStringLiteral("someone.else@example.com"));
    window->event_code_var.set(QStringLiteral("11111111"));
    ASSERT_TRUE(window.wait_idle());

    EXPECT_EQ(window.dialogs.of_kind(QStringLiteral("information")).size(), 1u);
    EXPECT_EQ(server.uploaded_names("12345678", EMAIL).size(), 3u);
    EXPECT_TRUE(server.uploaded_names("11111111", EMAIL).empty());
    // The edit cleared the assignment, so the button waits for a new validation.
    EXPECT_FALSE(window->upload_btn->isEnabled());
    EXPECT_TRUE(window->compress_btn->isEnabled());
}

TEST_F(UploadTab, ADriveScanFillsTheRecordsAndTheUploadImportsThem) {
    assign("12345678");
    select_source(QStringLiteral("Google Drive"));
    EXPECT_TRUE(window->upload_drive_frame->isVisibleTo(window.root.get()));
    EXPECT_FALSE(window->upload_local_frame->isVisibleTo(window.root.get()));
    EXPECT_EQ(window->file_count_var.get(),
              QStringLiteral("Paste a Google Drive folder URL and scan it first."));
    EXPECT_FALSE(window->upload_btn->isEnabled());

    window->scan_drive_folder();
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].title, QStringLiteral("Google Drive"));
    EXPECT_EQ(messages()[0].text, QStringLiteral("Paste a Google Drive folder URL first."));
    window.dialogs.calls.clear();

    window->drive_url_var.set(QStringLiteral("  ") + drive_url("Shoot1") + QStringLiteral("  "));
    window->scan_drive_btn->click();
    EXPECT_TRUE(window->is_busy());
    EXPECT_EQ(window->progress->maximum(), 0);  // animated
    EXPECT_EQ(window->status_var.get(), QStringLiteral("Scanning Google Drive folder…"));
    EXPECT_EQ(window.last_log_line(), QStringLiteral("Scanning Google Drive folder…"));
    window->scan_drive_folder();
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].title, QStringLiteral("Busy"));
    EXPECT_EQ(messages()[0].text, QStringLiteral("A task is already running."));
    ASSERT_TRUE(window.wait_idle());

    const QString scanned = QStringLiteral(
                                "Scanned Google Drive folder \"Shoot1\": 2 image(s) including "
                                "subfolders.") +
                            ACCOUNT_SUFFIX;
    EXPECT_EQ(window->status_var.get(), scanned);
    EXPECT_EQ(window.last_log_line(), scanned);
    EXPECT_EQ(
        window->file_count_var.get(),
        QStringLiteral("Google Drive \"Shoot1\": 2 image file(s) found (including subfolders)"));
    EXPECT_EQ(window->drive_folder_name, "Shoot1");
    EXPECT_EQ(window->drive_images.size(), 2u);
    EXPECT_GT(window->progress->maximum(), 0);
    EXPECT_EQ(window->progress->value(), 0);
    EXPECT_TRUE(window->upload_btn->isEnabled());

    window.dialogs.calls.clear();
    window.dialogs.answers = {true};
    window->upload_btn->click();
    ASSERT_FALSE(window.dialogs.calls.empty());
    EXPECT_EQ(window.dialogs.calls[0].title, QStringLiteral("Start upload"));
    EXPECT_EQ(window.dialogs.calls[0].text,
              QStringLiteral("Import 2 Google Drive photo(s) to \"Test Event\"?\n\nPhotos will be "
                             "scaled to ≤2 MB as per the event configuration, then uploaded. "
                             "Already-uploaded names are skipped."));
    EXPECT_EQ(window->progress->maximum(), 2);
    EXPECT_EQ(window.last_log_line(),
              QStringLiteral("Upload started — 2 file(s) from Google Drive \"Shoot1\" (adaptive "
                             "workers, default max 2)"));
    ASSERT_TRUE(window.wait_idle());
    const auto infos = window.dialogs.of_kind(QStringLiteral("information"));
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].title, QStringLiteral("Upload complete"));
    EXPECT_TRUE(matches(QStringLiteral("^Finished — 2 uploaded, 0 failed in \\d+s$"),
                        window->status_var.get()))
        << window->status_var.get().toStdString();
    EXPECT_EQ(server.uploaded_names("12345678", EMAIL).size(), 2u);
}

TEST_F(UploadTab, TheDriveConfirmationForAnOriginalSizeEvent) {
    assign("11111111");
    select_source(QStringLiteral("Google Drive"));
    scan("Shoot1");
    window.dialogs.calls.clear();
    window.dialogs.answers = {false};
    const QString log_before = window->log->toPlainText();
    window->start_upload();
    ASSERT_EQ(window.dialogs.calls.size(), 1u);
    EXPECT_EQ(window.dialogs.calls[0].text,
              QStringLiteral("Import 2 Google Drive photo(s) to \"Original Event\"?\n\nPhotos will "
                             "upload at original size (no scaling). Already-uploaded names are "
                             "skipped."));
    EXPECT_FALSE(window->is_busy());
    EXPECT_EQ(window->log->toPlainText(), log_before);
}

TEST_F(UploadTab, ACancelledScanKeepsThePreviousRecords) {
    assign("12345678");
    select_source(QStringLiteral("Google Drive"));
    scan("Shoot1");
    const QString count_line = window->file_count_var.get();

    server.script(SCAN_PATH, nlohmann::json::array({{{"delay_ms", 500}}}));
    window->drive_url_var.set(drive_url("Empty"));
    window->scan_drive_btn->click();
    window->cancel_btn->click();
    EXPECT_EQ(window->status_var.get(), QStringLiteral("Cancellation requested…"));
    EXPECT_TRUE(window->is_busy());  // the scan ends only when its request returns
    ASSERT_TRUE(window.wait_idle());

    EXPECT_EQ(window->status_var.get(), QStringLiteral("Google Drive scan cancelled."));
    EXPECT_EQ(window.last_log_line(), QStringLiteral("Google Drive scan cancelled."));
    EXPECT_EQ(window->drive_folder_name, "Shoot1");
    EXPECT_EQ(window->drive_images.size(), 2u);
    EXPECT_EQ(window->file_count_var.get(), count_line);
    EXPECT_TRUE(window->upload_btn->isEnabled());
    EXPECT_EQ(window->progress->value(), 0);
    EXPECT_TRUE(messages().empty());
}

TEST_F(UploadTab, AScanWithoutImagesAndAFailedScan) {
    assign("12345678");
    select_source(QStringLiteral("Google Drive"));
    scan("Shoot1");

    // A failed scan ends in "Task failed" and keeps the records.
    window->drive_url_var.set(QStringLiteral("https://example.com/not-a-drive-link"));
    window->scan_drive_btn->click();
    ASSERT_TRUE(window.wait_idle());
    const auto errors = window.dialogs.of_kind(QStringLiteral("error"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].title, QStringLiteral("Task failed"));
    EXPECT_TRUE(errors[0].text.contains(QStringLiteral("Invalid Google Drive folder link")))
        << errors[0].text.toStdString();
    EXPECT_EQ(window->status_var.get(), QStringLiteral("Task failed"));
    EXPECT_EQ(window.last_log_line(), QStringLiteral("ERROR: ") + errors[0].text);
    EXPECT_EQ(window->drive_images.size(), 2u);
    EXPECT_TRUE(window->upload_btn->isEnabled());

    // A completed scan that finds nothing replaces the records with none.
    scan("Empty");
    EXPECT_EQ(window->status_var.get(),
              QStringLiteral("Scanned Google Drive folder \"Empty\": no image files found.") +
                  ACCOUNT_SUFFIX);
    EXPECT_EQ(
        window->file_count_var.get(),
        QStringLiteral("Google Drive \"Empty\": 0 image file(s) found (including subfolders)"));
    EXPECT_TRUE(window->drive_images.empty());
    EXPECT_FALSE(window->upload_btn->isEnabled());
}

TEST_F(UploadTab, SwitchingSourcesKeepsThePanelInPlaceAndRecounts) {
    window.root->show();
    assign("12345678");
    choose(photos.path());
    QTest::qWait(20);
    const int local_top = window->upload_local_frame->geometry().top();

    select_source(QStringLiteral("Google Drive"));
    QTest::qWait(20);
    EXPECT_TRUE(window->upload_drive_frame->isVisible());
    EXPECT_FALSE(window->upload_local_frame->isVisible());
    EXPECT_EQ(window->upload_drive_frame->geometry().top(), local_top);
    EXPECT_FALSE(window->upload_btn->isEnabled());

    testing::write_file(photos / "late.jpg", testing::make_jpeg(32, 32));
    select_source(QStringLiteral("This PC"));
    QTest::qWait(20);
    EXPECT_TRUE(window->upload_local_frame->isVisible());
    EXPECT_FALSE(window->upload_drive_frame->isVisible());
    EXPECT_EQ(window->upload_local_frame->geometry().top(), local_top);
    EXPECT_EQ(window->file_count_var.get(), QStringLiteral("4 image file(s) found"));
    EXPECT_TRUE(window->upload_btn->isEnabled());

    // A scan that completes after "This PC" was selected still reports under the local panel.
    select_source(QStringLiteral("Google Drive"));
    window->drive_url_var.set(drive_url("Shoot1"));
    server.script(SCAN_PATH, nlohmann::json::array({{{"delay_ms", 300}}}));
    window->scan_drive_btn->click();
    select_source(QStringLiteral("This PC"));
    ASSERT_TRUE(window.wait_idle());
    EXPECT_TRUE(window->upload_local_frame->isVisible());
    EXPECT_EQ(
        window->file_count_var.get(),
        QStringLiteral("Google Drive \"Shoot1\": 2 image file(s) found (including subfolders)"));
    EXPECT_TRUE(window->upload_btn->isEnabled());  // a folder is chosen and "This PC" selected
}

}  // namespace
}  // namespace lumora
