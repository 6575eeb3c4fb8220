// The Tools tab: choosing the folders, the refusals, the confirmation, the run and its report,
// its own Cancel, and folders dropped on it.

#include <gtest/gtest.h>

#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QUrl>
#include <filesystem>
#include <string>
#include <vector>

#include "core/startup/paths.h"
#include "support/sample_images.h"
#include "support/temp_folder.h"
#include "support/window_harness.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using testing::DialogCall;
using testing::TempFolder;
using testing::WindowHarness;

// Drives the Tools tab through a WindowHarness and checks what the user would see: dialogs,
// activity log, status line, progress bar, buttons, and the files written. The usual path is to
// choose a source and a target, queue the answer to the confirmation, and call compress(). What is
// read before window.wait_idle() is the running state, and what is read after it is the outcome.
// Answers must be queued before the click that uses them, because the dialog has been answered by
// the time the click returns. The fixture's two folders and its window are shared by the helpers
// and built anew for each test.
QString qpath(const fs::path& path) {
    return QString::fromStdString(path.string());
}

// Expected labels and messages are compared in the form display_path gives, while qpath gives the
// plain path that goes into chooser answers and URLs.
QString shown(const fs::path& path) {
    return QString::fromStdString(display_path(path));
}

class ToolsTab : public ::testing::Test {
  protected:
    // Three photos and one file that must not be counted, which is where the 3 in the expected
    // texts comes from. One photo lies in a subfolder with an upper-case extension, so the search
    // has to descend and ignore case.
    void SetUp() override {
        testing::write_file(source / "a.jpg", testing::make_jpeg(64, 48));
        testing::write_file(source / "b.png", testing::make_png(40, 30));
        testing::write_file(source / "trip" / "c.JPG", testing::make_jpeg(48, 64));
        testing::write_file(source / "notes.txt", std::string("not a photo"));
    }

    // The answer is queued before the click, which opens the chooser and takes it. Answers are
    // used in order, so one left over from earlier would be taken first.
    void choose_source(const fs::path& folder) {
        window.dialogs.folders.push_back(qpath(folder));
        window.button("compressSourceButton")->click();
    }
    void choose_target(const fs::path& folder) {
        window.dialogs.folders.push_back(qpath(folder));
        window.button("compressTargetButton")->click();
    }
    // The confirmation has been recorded when this returns, so a test can read the question at
    // once and need not wait for the run.
    void compress() { window.press_start("compressButton"); }

    // Only the first piece goes through arg(), so a percent sign in the path stays as it is. With
    // 3, "2 MB" and a folder the result is "Compress 3 image(s) to 2 MB and write to:", a line
    // break, the folder and a question mark.
    QString confirmation(int count, const QString& label, const fs::path& to) {
        return QStringLiteral("Compress %1 image(s) to ").arg(count) + label +
               QStringLiteral(" and write to:\n") + shown(to) + QStringLiteral("?");
    }

    TempFolder source{"lumora-compress-src"};
    TempFolder target{"lumora-compress-dst"};
    // Declared after the two folders, so it is destroyed before them and they still exist while
    // the window shuts down.
    WindowHarness window;
};

TEST_F(ToolsTab, ChoosingFoldersShowsThemAndAClosedChooserChangesNothing) {
    // One entry for each of the four clicks below, in order; nullopt stands for a chooser closed
    // without a choice.
    window.dialogs.folders = {std::nullopt, qpath(source.path()), qpath(target.path()),
                              std::nullopt};
    window.button("compressSourceButton")->click();
    EXPECT_EQ(window.text("compressSourceText"), QStringLiteral("No folder selected"));
    window.button("compressSourceButton")->click();
    EXPECT_EQ(window.text("compressSourceText"), shown(source.path()));
    window.button("compressTargetButton")->click();
    window.button("compressTargetButton")->click();  // closed: the target stays
    EXPECT_EQ(window.entry("compressTargetEntry")->text(), shown(target.path()));

    const auto choosers = window.dialogs.of_kind(QStringLiteral("folder"));
    // An assertion that ends the test, because the entries are indexed up to 3 below.
    ASSERT_EQ(choosers.size(), 4u);
    EXPECT_EQ(choosers[0].title, QStringLiteral("Select source folder"));
    EXPECT_EQ(choosers[2].title, QStringLiteral("Select target folder"));
    // Each chooser opens where the last choice of any chooser was.
    EXPECT_EQ(choosers[1].start_folder, QString());
    // A target chooser opens at the chosen source, so the remembered folder is shared by both
    // buttons. Comparing as paths and not as text keeps a difference in separators from failing
    // the check.
    EXPECT_EQ(fs::path(choosers[2].start_folder.toStdString()), source.path());
    EXPECT_EQ(fs::path(choosers[3].start_folder.toStdString()), target.path());
    EXPECT_TRUE(window.log_lines().isEmpty());  // choosing is not logged
}

TEST_F(ToolsTab, RefusalsStartNothing) {
    TempFolder empty{"lumora-compress-empty"};
    // The folder is not empty, but it holds no photo at any depth, so the refusal must come from
    // the image search and not from an empty listing.
    testing::write_file(empty / "sub" / "readme.txt", std::string("x"));
    struct Case {
        // nullopt leaves that folder unchosen. The first two cases expect the same text because a
        // missing source is reported before the target matters.
        std::optional<fs::path> from, to;
        const char* text;
    };
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, "Choose a source folder first."},
        {std::nullopt, target.path(), "Choose a source folder first."},
        {source.path(), std::nullopt, "Choose a target folder first."},
        {empty.path(), target.path(), "No image files found in the source folder."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case needs a window without chosen folders or recorded dialogs, since the check for
        // exactly one message counts this case alone.
        window.restart();
        if (c.from) choose_source(*c.from);
        if (c.to) choose_target(*c.to);
        compress();
        const auto messages = window.dialogs.messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].kind, QStringLiteral("warning"));
        EXPECT_EQ(messages[0].title, QStringLiteral("Compress"));
        EXPECT_EQ(messages[0].text, QString::fromUtf8(c.text));
        EXPECT_FALSE(window.busy());
        EXPECT_TRUE(window.log_lines().isEmpty());
    }
    // The last case had both folders chosen, so this shows that the refused start did not copy the
    // source's subfolder into the target.
    EXPECT_FALSE(fs::exists(target / "sub"));
}

TEST_F(ToolsTab, AnsweringNoLeavesTheWindowIdleWithoutALogLine) {
    choose_source(source.path());
    choose_target(target.path());
    window.dialogs.answers = {false};
    compress();
    const auto questions = window.dialogs.of_kind(QStringLiteral("question"));
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].title, QStringLiteral("Confirm compress"));
    // The count is a.jpg, b.png and trip/c.JPG, without notes.txt. No size was selected, so 2 MB
    // is what the tab offers by default.
    EXPECT_EQ(questions[0].text, confirmation(3, QStringLiteral("2 MB"), target.path()));
    EXPECT_FALSE(window.busy());
    EXPECT_TRUE(window.button("compressButton")->isEnabled());
    EXPECT_TRUE(window.log_lines().isEmpty());
    EXPECT_TRUE(fs::is_empty(target.path()));
}

TEST_F(ToolsTab, ARunUsesTheValuesOfItsStartAndReports) {
    TempFolder other{"lumora-compress-other"};
    choose_source(source.path());
    choose_target(target.path());
    window.dialogs.answers = {true};
    // Kept for the comparison after the start: the beginning of a run is told in the log, and the
    // status line stays as it was.
    const QString status_before = window.status();
    compress();

    EXPECT_TRUE(window.busy());
    // The bar counts the photos of the run.
    EXPECT_EQ(window.bar()->maximum(), 3);
    EXPECT_EQ(window.bar()->value(), 0);
    EXPECT_FALSE(window.button("compressButton")->isEnabled());
    EXPECT_TRUE(window.button("toolsCancelButton")->isEnabled());
    EXPECT_FALSE(window.button("startUploadButton")->isEnabled());
    EXPECT_EQ(window.last_log_line(),
              QStringLiteral("Compress started — 3 file(s) to 2 MB → ") + shown(target.path()));
    EXPECT_EQ(window.status(), status_before);

    // What the user changes now does not reach the run.
    window.select("maxFileSizeCombo", QStringLiteral("5 MB"));
    // The button still works during a run and the entry shows the new folder. The run must keep
    // the target it started with, which the empty second folder proves at the end.
    choose_target(other.path());
    EXPECT_EQ(window.entry("compressTargetEntry")->text(), shown(other.path()));

    ASSERT_TRUE(window.wait_idle());
    ASSERT_EQ(window.dialogs.reports.size(), 1u);
    EXPECT_EQ(window.dialogs.reports[0].title, QStringLiteral("Compress complete"));
    const QString report = window.dialogs.reports[0].summary;
    const QStringList report_lines = report.split(QLatin1Char('\n'));
    // Exactly three lines, which also rules out a trailing line break; the indexing below depends
    // on it.
    ASSERT_EQ(report_lines.size(), 3);
    // The elapsed seconds differ from run to run, hence a pattern. The report writes the size as
    // "2MB", where the confirmation has "2 MB".
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^Compressed 3 / 3 image\\(s\\) to 2MB in \\d+s\\.$"))
            .match(report_lines[0])
            .hasMatch())
        << report_lines[0].toStdString();
    EXPECT_EQ(report_lines[1], QStringLiteral("Output folder: ") + shown(target.path()));
    EXPECT_EQ(report_lines[2], QStringLiteral("Errors: 0"));

    EXPECT_EQ(window.status(), report_lines[0]);
    // A finished compression leaves the bar empty; the report says how it went.
    EXPECT_EQ(window.bar()->value(), 0);
    EXPECT_TRUE(window.button("compressButton")->isEnabled());
    EXPECT_FALSE(window.button("toolsCancelButton")->isEnabled());
    const QStringList log = window.log_lines();
    EXPECT_TRUE(log.contains(QStringLiteral("Compressing 3 image(s) to 2MB…")));
    // The progress line names the source file by its path below the source folder, with its
    // original extension, even though the output is written as c.jpg.
    EXPECT_TRUE(log.contains(QStringLiteral("[3/3] trip/c.JPG")));
    EXPECT_TRUE(window.log()->toPlainText().endsWith(QStringLiteral("\n\n") + report));

    EXPECT_TRUE(fs::exists(target / "a.jpg"));
    // The output is JPEG whatever the input was: b.png arrives as b.jpg, and below it c.JPG
    // arrives as c.jpg inside the same subfolder.
    EXPECT_TRUE(fs::exists(target / "b.jpg"));
    EXPECT_TRUE(fs::exists(target / "trip" / "c.jpg"));
    EXPECT_TRUE(fs::is_empty(other.path()));

    // The run's log holds its lines and its report, and the report offers its folder.
    EXPECT_EQ(window.dialogs.reports[0].log_folder, window.run_log_folder());
    ASSERT_EQ(window.run_logs().size(), 1u);
    const std::string run_log = testing::read_file(window.run_logs()[0]);
    // In the run's file a log line follows two spaces, while the report's lines checked next begin
    // at the start of a line.
    EXPECT_NE(run_log.find("  [3/3] trip/c.JPG\n"), std::string::npos) << run_log;
    EXPECT_NE(run_log.find("\n\n" + report_lines[0].toStdString() + "\n"), std::string::npos)
        << run_log;
    EXPECT_NE(run_log.find("\nErrors: 0\n"), std::string::npos) << run_log;
}

// A damaged photo's warnings from the image library reach the run's log, never the activity log.
TEST_F(ToolsTab, TheImageLibrarysWarningsGoToTheRunLogNotTheActivityLog) {
    TempFolder damaged{"lumora-compress-damaged"};
    const std::string photo = testing::make_noise_jpeg(320, 240);
    // Half of the bytes followed by the JPEG end marker FF D9: the file closes properly but its
    // image data runs out early. The library warns about that and still decodes, so the photo is
    // written and the run does not fail.
    testing::write_file(damaged / "torn.jpg", photo.substr(0, photo.size() / 2) + "\xff\xd9");
    choose_source(damaged.path());
    choose_target(target.path());
    window.dialogs.answers = {true};
    compress();
    ASSERT_TRUE(window.wait_idle());
    EXPECT_TRUE(fs::exists(target / "torn.jpg"));
    EXPECT_FALSE(window.log()->toPlainText().contains(QStringLiteral("warned")));
    EXPECT_FALSE(window.log()->toPlainText().contains(QStringLiteral("premature")));
    ASSERT_EQ(window.run_logs().size(), 1u);
    const std::string run_log = testing::read_file(window.run_logs()[0]);
    EXPECT_NE(run_log.find("  torn.jpg: the image library warned "), std::string::npos) << run_log;
    EXPECT_NE(run_log.find("premature end of data segment"), std::string::npos) << run_log;
}

TEST_F(ToolsTab, TheChosenSizeReachesConfirmationAndRun) {
    choose_source(source.path());
    choose_target(target.path());
    window.select("maxFileSizeCombo", QStringLiteral("4 MB"));
    window.dialogs.answers = {true};
    compress();
    ASSERT_TRUE(window.wait_idle());
    const auto questions = window.dialogs.of_kind(QStringLiteral("question"));
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].text, confirmation(3, QStringLiteral("4 MB"), target.path()));
    ASSERT_EQ(window.dialogs.reports.size(), 1u);
    // The same choice shows up in two spellings, "4 MB" in the question above and "4MB" in the
    // report.
    EXPECT_TRUE(window.dialogs.reports[0].summary.startsWith(
        QStringLiteral("Compressed 3 / 3 image(s) to 4MB in ")));
}

TEST_F(ToolsTab, WhileARunIsBusyTheOtherStartsAreOff) {
    choose_source(source.path());
    choose_target(target.path());
    window.dialogs.answers = {true};
    compress();
    ASSERT_TRUE(window.busy());
    EXPECT_FALSE(window.button("compressButton")->isEnabled());
    EXPECT_FALSE(window.button("startUploadButton")->isEnabled());
    // Unlike the two start buttons, this one is not switched off during a run; pressing it is
    // answered with a message.
    window.button("scanDriveButton")->click();
    const auto infos = window.dialogs.of_kind(QStringLiteral("information"));
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].title, QStringLiteral("Busy"));
    EXPECT_EQ(infos[0].text, QStringLiteral("A task is already running."));
    ASSERT_TRUE(window.wait_idle());
    // Counted after the run has ended, so it also shows that the refused scan led to no second
    // confirmation.
    EXPECT_EQ(window.dialogs.of_kind(QStringLiteral("question")).size(), 1u);
}

TEST_F(ToolsTab, TheTabsOwnCancelEndsTheRunBeforeTheNextFile) {
    TempFolder big{"lumora-compress-big"};
    const int count = 5;
    for (int i = 0; i < count; ++i) {
        // Noise compresses poorly, which gives the encoder real work for each photo. Photos must
        // still be left when Cancel is clicked, or the final comparison fails.
        testing::write_file(big / ("n" + std::to_string(i) + ".jpg"),
                            testing::make_noise_jpeg(1000, 750));
    }
    choose_source(big.path());
    choose_target(target.path());
    window.select("maxFileSizeCombo", QStringLiteral("1 MB"));
    window.dialogs.answers = {true};
    compress();
    window.button("toolsCancelButton")->click();
    EXPECT_EQ(window.status(), QStringLiteral("Cancellation requested…"));
    ASSERT_TRUE(window.wait_idle(120000));

    ASSERT_EQ(window.dialogs.reports.size(), 1u);
    EXPECT_EQ(window.dialogs.reports[0].title, QStringLiteral("Compression cancelled"));
    // Group 1 is the number of photos finished before the cancel took effect. The 5 in the pattern
    // has to match count.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^Compressed (\\d+) / 5 image\\(s\\) to 1MB in "))
            .match(window.dialogs.reports[0].summary);
    ASSERT_TRUE(match.hasMatch()) << window.dialogs.reports[0].summary.toStdString();
    // Any number from 0 to 4 passes, since how far the run gets before the cancel depends on
    // timing.
    EXPECT_LT(match.captured(1).toInt(), count);
    EXPECT_EQ(window.bar()->value(), 0);
}

TEST_F(ToolsTab, ARunThatFailsAsAWholeEndsWithTaskFailed) {
    TempFolder vanishing{"lumora-compress-gone"};
    testing::write_file(vanishing / "a.jpg", testing::make_jpeg(32, 32));
    choose_source(vanishing.path());
    choose_target(target.path());
    window.dialogs.answers = {true};
    // The hook deletes the source while the question is open. The photo has been counted by then,
    // so the confirmation appears, and the run that follows finds its folder gone.
    window.dialogs.on_call = [&](const DialogCall& call) {
        if (call.kind == QStringLiteral("question")) fs::remove_all(vanishing.path());
    };
    compress();
    ASSERT_TRUE(window.wait_idle());
    const auto errors = window.dialogs.of_kind(QStringLiteral("error"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].title, QStringLiteral("Task failed"));
    EXPECT_EQ(window.status(), QStringLiteral("Task failed"));
    EXPECT_EQ(window.last_log_line(), QStringLiteral("ERROR: ") + errors[0].text);
    EXPECT_TRUE(window.button("compressButton")->isEnabled());
    EXPECT_FALSE(window.button("toolsCancelButton")->isEnabled());
}

TEST_F(ToolsTab, AFolderDroppedOnTheTabBecomesTheSource) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(qpath(source.path()))});
    // The Tools tab is the notebook's second page; it is made current before the events are sent
    // to its panel.
    window.find<QTabWidget>("notebook")->setCurrentIndex(1);
    QWidget* tab = window.find("toolsPanel");
    // Both events are sent by hand, so nothing but the assertion below stops the drop from
    // following a refused drag.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tab, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tab, &drop);
    EXPECT_EQ(window.text("compressSourceText"), shown(source.path()));
    EXPECT_EQ(window.entry("compressTargetEntry")->text(), QString());
}

}  // namespace
}  // namespace lumora
