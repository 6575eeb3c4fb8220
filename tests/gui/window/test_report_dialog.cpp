// The closing report as the user sees it: its title and icon, a list of every failure that
// scrolls inside a dialog no taller than the screen, and "Retry failed photos".

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <filesystem>
#include <string>
#include <vector>

#include "app/report_dialog.h"
#include "app/run_texts.h"
#include "support/scripted_dialogs.h"
#include "support/window_harness.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

// Builds a run of 34 files in which the counts and the failure list agree: with 22 failures, 12
// count as uploaded and the list runs from day1/IMG_0.jpg to day1/IMG_21.jpg. `failed` has to stay
// within 0 to 34, or `uploaded` goes negative. The names are relative to the run's folder, which
// the retry and rename tests join back on.
UploadSummary summary_with_failures(int failed, bool cancelled = false) {
    UploadSummary summary;
    summary.event_name = "Test Event";
    summary.photographer_name = "Ann";
    summary.folder = "/photos";
    summary.total_files = 34;
    summary.uploaded = 34 - failed;
    summary.failed = failed;
    summary.cancelled = cancelled;
    for (int i = 0; i < failed; ++i) {
        summary.failures.push_back(
            {"day1/IMG_" + std::to_string(i) + ".jpg", "HTTP 502: the service is busy"});
    }
    return summary;
}

// A watch summary carries both flags, because Cancel is what ends a watch; the title test relies
// on `watched` winning over `cancelled`, so that a run with no failures reads "Watch ended" and
// not "Upload cancelled".
UploadSummary watch_summary(int failed) {
    UploadSummary summary = summary_with_failures(failed, true);
    summary.watched = true;
    return summary;
}

TEST(ReportDialog, TitleAndIconSayWhatHappened) {
    testing::test_application();
    struct Case {
        const char* name;
        RunReport report;
        const char* title;
        const char* icon;
    };
    // The reports are built once and each gets its own dialog. Some titles hold a dash outside
    // ASCII, hence the UTF-8 conversion in the check.
    const std::vector<Case> cases = {
        {"failures", upload_report(summary_with_failures(22)), "Upload finished — 22 failed",
         "reportWarningIcon"},
        {"cancelled", upload_report(summary_with_failures(0, true)), "Upload cancelled",
         "reportWarningIcon"},
        {"all sent", upload_report(summary_with_failures(0)), "Upload complete",
         "reportInformationIcon"},
        // Cancel is how a watch ends: no warning unless something went wrong.
        {"watch ended", upload_report(watch_summary(0)), "Watch ended", "reportInformationIcon"},
        {"watch ended with failures", upload_report(watch_summary(2)), "Watch ended — 2 failed",
         "reportWarningIcon"},
        {"compression cancelled",
         compress_report(CompressSummary{5, 2, 0, 1.0}, QStringLiteral("Compressed 2…"), true),
         "Compression cancelled", "reportWarningIcon"},
    };
    for (const Case& c : cases) {
        ReportDialog dialog(c.report);
        EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8(c.title)) << c.name;
        // The icon label is told apart by its object name, so a warning in place of the
        // information icon gives a null pointer here.
        EXPECT_NE(dialog.findChild<QLabel*>(QString::fromLatin1(c.icon)), nullptr) << c.name;
    }
}

TEST(ReportDialog, TwentyTwoFailuresScrollInADialogThatFitsTheScreen) {
    testing::test_application();
    ReportDialog dialog(upload_report(summary_with_failures(22)));
    // The dialog is shown before it is measured, because the layout and the window frame get their
    // sizes only then.
    dialog.show();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE(dialog.frameGeometry().height(), screen.height());
    EXPECT_LE(dialog.height(), screen.height() - 80);  // room for a title bar

    auto* list = dialog.findChild<QListWidget*>(QStringLiteral("reportFailures"));
    ASSERT_NE(list, nullptr);
    // Stops here on a short list, as item(21) would give null and the next check would follow it.
    ASSERT_EQ(list->count(), 22);
    EXPECT_EQ(list->item(21)->text(),
              QStringLiteral("day1/IMG_21.jpg: HTTP 502: the service is busy"));
    auto* summary = dialog.findChild<QLabel*>(QStringLiteral("reportSummary"));
    ASSERT_NE(summary, nullptr);
    EXPECT_FALSE(summary->text().contains(QStringLiteral("IMG_")));  // listed once, below

    // OK stays on the dialog, inside what the screen shows.
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ASSERT_NE(ok, nullptr);
    // The button's bottom edge is translated into the dialog's coordinates, since its own position
    // is relative to the button box.
    EXPECT_LE(ok->mapTo(&dialog, QPoint(0, ok->height())).y(), dialog.height());
}

TEST(ReportDialog, RetryCarriesTheFailedFilesAndNoFailureMeansNoRetry) {
    testing::test_application();
    const fs::path folder = fs::path("/photos");
    ReportDialog dialog(upload_report(summary_with_failures(2), folder));
    std::vector<fs::path> asked;
    // Both ends live in this thread, so the lambda runs inside click() and `asked` is filled when
    // click() returns; no event loop is needed.
    QObject::connect(&dialog, &ReportDialog::retry_requested,
                     [&](const std::vector<fs::path>& files) { asked = files; });
    auto* retry = dialog.findChild<QPushButton*>(QStringLiteral("retryFailedButton"));
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(retry->text(), QStringLiteral("Retry failed photos"));
    dialog.show();
    retry->click();
    // Each relative name comes back joined to the folder given to upload_report, and in the order
    // of the failures.
    EXPECT_EQ(asked, (std::vector<fs::path>{folder / "day1/IMG_0.jpg", folder / "day1/IMG_1.jpg"}));
    EXPECT_FALSE(dialog.isVisible());

    // With nothing failed the button is absent altogether, not merely disabled.
    ReportDialog clean(upload_report(summary_with_failures(0), folder));
    EXPECT_EQ(clean.findChild<QPushButton*>(QStringLiteral("retryFailedButton")), nullptr);
}

// "Upload under a new name" carries exactly the photos refused for a taken name, not every failure.
TEST(ReportDialog, RenameCarriesThePhotosOfTakenNamesOnly) {
    testing::test_application();
    const fs::path folder = fs::path("/photos");
    // IMG_0 fails for another reason and belongs to neither name list, so it must be missing from
    // what the rename asks for. The two lists are separate fields, and the button has to gather
    // from both.
    UploadSummary summary = summary_with_failures(3);
    summary.name_taken = {"day1/IMG_1.jpg"};
    summary.same_name_later = {"day1/IMG_2.jpg"};
    ReportDialog dialog(upload_report(summary, folder));
    std::vector<fs::path> asked;
    QObject::connect(&dialog, &ReportDialog::rename_requested,
                     [&](const std::vector<fs::path>& files) { asked = files; });
    auto* rename = dialog.findChild<QPushButton*>(QStringLiteral("renameTakenButton"));
    ASSERT_NE(rename, nullptr);
    EXPECT_EQ(rename->text(), QStringLiteral("Upload under a new name"));
    dialog.show();
    rename->click();
    EXPECT_EQ(asked, (std::vector<fs::path>{folder / "day1/IMG_1.jpg", folder / "day1/IMG_2.jpg"}));
    EXPECT_FALSE(dialog.isVisible());

    // Two failures are present here but no name lists, so failures alone must not bring up the
    // rename button.
    ReportDialog plain(upload_report(summary_with_failures(2), folder));
    EXPECT_EQ(plain.findChild<QPushButton*>(QStringLiteral("renameTakenButton")), nullptr);
}

// Each button the report offers says to assistive technology what it is and what it does.
TEST(ReportDialog, EveryOfferedButtonHasAnAccessibleNameAndDescription) {
    testing::test_application();
    testing::ScriptedDialogs dialogs;
    UploadSummary summary = summary_with_failures(3);
    summary.name_taken = {"day1/IMG_1.jpg"};
    RunReport report = upload_report(summary, fs::path("/photos"));
    report.log_folder = fs::path("/home/ann/.local/share/lumora/logs");
    ReportDialog dialog(report, nullptr, &dialogs);
    auto* box = dialog.findChild<QDialogButtonBox*>();
    ASSERT_NE(box, nullptr);
    QStringList offered;
    for (QAbstractButton* button : box->buttons()) {
        if (box->buttonRole(button) != QDialogButtonBox::ActionRole) continue;
        offered << button->objectName();
        EXPECT_FALSE(button->accessibleName().isEmpty()) << button->objectName().toStdString();
        EXPECT_FALSE(button->accessibleDescription().isEmpty())
            << button->objectName().toStdString();
    }
    offered.sort();
    EXPECT_EQ(offered, (QStringList{QStringLiteral("openLogFolderButton"),
                                    QStringLiteral("renameTakenButton"),
                                    QStringLiteral("retryFailedButton")}));
}

// "Open log folder" shows the run log's folder through the dialogs seam and leaves the report
// open; a report without a log folder does not offer it.
TEST(ReportDialog, OpenLogFolderAsksTheSeamToShowTheFolder) {
    testing::test_application();
    testing::ScriptedDialogs dialogs;
    RunReport report = upload_report(summary_with_failures(1), fs::path("/photos"));
    report.log_folder = fs::path("/home/ann/.local/share/lumora/logs");
    ReportDialog dialog(report, nullptr, &dialogs);
    auto* open = dialog.findChild<QPushButton*>(QStringLiteral("openLogFolderButton"));
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->text(), QStringLiteral("Open log folder"));
    dialog.show();
    open->click();
    EXPECT_EQ(dialogs.opened_folders, std::vector<fs::path>{report.log_folder});
    EXPECT_TRUE(dialog.isVisible());
    auto* note = dialog.findChild<QLabel*>(QStringLiteral("logFolderNote"));
    ASSERT_NE(note, nullptr);
    EXPECT_FALSE(note->isVisible());

    // Nothing could show it: the report says so and names the folder as the system writes it
    // (with backslashes on Windows).
    dialogs.folders_open = false;
    open->click();
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(),
              QStringLiteral("The log folder could not be opened here (no file "
                             "manager answered). It is: ") +
                  QString::fromStdString(fs::path(report.log_folder).make_preferred().string()));

    ReportDialog without(upload_report(summary_with_failures(1), fs::path("/photos")), nullptr,
                         &dialogs);
    EXPECT_EQ(without.findChild<QPushButton*>(QStringLiteral("openLogFolderButton")), nullptr);
}

// The photos not sent for their name stand under their own heading; "Retry failed photos" leaves
// them out unless the rename setting would send them under a new name; such a run never reads
// "Upload complete".
TEST(ReportDialog, SameNamePhotosStandApartAndAreRetriedOnlyWithTheRenameSetting) {
    testing::test_application();
    const fs::path folder = fs::path("/photos");
    UploadSummary summary = summary_with_failures(3);
    summary.name_taken = {"day1/IMG_1.jpg"};
    summary.same_name_later = {"day1/IMG_2.jpg"};
    struct Case {
        bool rename_setting;
        std::vector<fs::path> retried;
    };
    const std::vector<Case> cases = {
        {false, {folder / "day1/IMG_0.jpg"}},
        {true, {folder / "day1/IMG_0.jpg", folder / "day1/IMG_1.jpg", folder / "day1/IMG_2.jpg"}},
    };
    for (const Case& c : cases) {
        const RunReport report = upload_report(summary, folder, c.rename_setting);
        EXPECT_EQ(report.failed_files, c.retried) << c.rename_setting;
        ReportDialog dialog(report);
        auto* failed = dialog.findChild<QListWidget*>(QStringLiteral("reportFailures"));
        auto* same = dialog.findChild<QListWidget*>(QStringLiteral("reportSameNames"));
        auto* in_run = dialog.findChild<QListWidget*>(QStringLiteral("reportSameInRun"));
        ASSERT_NE(failed, nullptr);
        ASSERT_NE(same, nullptr);
        ASSERT_NE(in_run, nullptr);
        EXPECT_EQ(failed->count(), 1);
        // The event's clash and the run's own stand under headings that count each.
        ASSERT_EQ(same->count(), 1);
        EXPECT_TRUE(same->item(0)->text().startsWith(QStringLiteral("day1/IMG_1.jpg: ")));
        ASSERT_EQ(in_run->count(), 1);
        EXPECT_TRUE(in_run->item(0)->text().startsWith(QStringLiteral("day1/IMG_2.jpg: ")));
        EXPECT_TRUE(dialog.findChild<QLabel*>(QStringLiteral("reportSameNamesHeading"))
                        ->text()
                        .startsWith(QStringLiteral("Not sent — the event holds a different photo "
                                                   "of the same name (1).")));
        EXPECT_NE(dialog.findChild<QPushButton*>(QStringLiteral("renameTakenButton")), nullptr);
    }

    // Counted apart from the failures (as a Drive import leaves them), still not complete.
    UploadSummary only_names = summary_with_failures(0);
    only_names.same_name_later = {"day1/IMG_9.jpg"};
    const RunReport report = upload_report(only_names, folder);
    EXPECT_EQ(report.title, QStringLiteral("Upload finished — 1 photo(s) not sent for their name"));
    EXPECT_TRUE(report.problem);

    // Photos sent under a new name are listed with it, unless they failed under it.
    UploadSummary renamed = summary_with_failures(1);
    renamed.renamed = {{"day1/IMG_0.jpg", "IMG_0-2.jpg"}, {"day2/IMG_7.jpg", "IMG_7-2.jpg"}};
    ReportDialog listed(upload_report(renamed, folder));
    auto* sent_as = listed.findChild<QListWidget*>(QStringLiteral("reportRenamed"));
    ASSERT_NE(sent_as, nullptr);
    ASSERT_EQ(sent_as->count(), 1);
    EXPECT_EQ(sent_as->item(0)->text(), QStringLiteral("day2/IMG_7.jpg as IMG_7-2.jpg"));
}

}  // namespace
}  // namespace lumora
