// The Tools tab: choosing the folders, the refusals, the confirmation, the run and its report.

#include <gtest/gtest.h>

#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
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

QString qpath(const fs::path& path) {
    return QString::fromStdString(path.string());
}

QString shown(const fs::path& path) {
    return QString::fromStdString(display_path(path));
}

class ToolsTab : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::write_file(source / "a.jpg", testing::make_jpeg(64, 48));
        testing::write_file(source / "b.png", testing::make_png(40, 30));
        testing::write_file(source / "trip" / "c.JPG", testing::make_jpeg(48, 64));
        testing::write_file(source / "notes.txt", std::string("not a photo"));
    }

    // Chooses both folders through the "Browse…" buttons.
    void choose_folders(const fs::path& from, const fs::path& to) {
        window.dialogs.folders = {qpath(from), qpath(to)};
        window->compress_source_btn->click();
        window->compress_target_btn->click();
    }

    QString confirmation(int count, const QString& label, const fs::path& to) {
        return QStringLiteral("Compress %1 image(s) to ").arg(count) + label +
               QStringLiteral(" and write to:\n") + shown(to) + QStringLiteral("?");
    }

    TempFolder source{"lumora-compress-src"};
    TempFolder target{"lumora-compress-dst"};
    WindowHarness window;
};

TEST_F(ToolsTab, ChoosingFoldersShowsThemAndAClosedChooserChangesNothing) {
    window.dialogs.folders = {std::nullopt, qpath(source.path()), std::nullopt};
    window->choose_compress_source();
    EXPECT_FALSE(window->compress_source_path);
    EXPECT_EQ(window->compress_source_var.get(), QStringLiteral("No folder selected"));

    window->choose_compress_source();
    ASSERT_TRUE(window->compress_source_path);
    EXPECT_EQ(*window->compress_source_path, source.path());
    EXPECT_EQ(window->compress_source_var.get(), shown(source.path()));

    window->choose_compress_target();
    EXPECT_FALSE(window->compress_target_path);
    EXPECT_EQ(window->compress_target_var.get(), QStringLiteral("No folder selected"));

    ASSERT_EQ(window.dialogs.calls.size(), 3u);
    EXPECT_EQ(window.dialogs.calls[0].title, QStringLiteral("Select source folder"));
    EXPECT_EQ(window.dialogs.calls[2].title, QStringLiteral("Select target folder"));
    EXPECT_TRUE(window.log_lines().isEmpty());  // choosing is not logged
}

TEST_F(ToolsTab, RefusalsStartNothing) {
    TempFolder empty{"lumora-compress-empty"};
    fs::create_directories(empty / "sub");
    testing::write_file(empty / "sub" / "readme.txt", std::string("x"));
    struct Case {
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
        WindowHarness fresh;
        fresh->compress_source_path = c.from;
        fresh->compress_target_path = c.to;
        fresh->compress_btn->click();
        ASSERT_EQ(fresh.dialogs.calls.size(), 1u);
        EXPECT_EQ(fresh.dialogs.calls[0].kind, QStringLiteral("warning"));
        EXPECT_EQ(fresh.dialogs.calls[0].title, QStringLiteral("Compress"));
        EXPECT_EQ(fresh.dialogs.calls[0].text, QString::fromUtf8(c.text));
        EXPECT_FALSE(fresh->is_busy());
        EXPECT_TRUE(fresh.log_lines().isEmpty());
    }
    EXPECT_FALSE(fs::exists(target / "sub"));
}

TEST_F(ToolsTab, AnsweringNoLeavesTheWindowIdleWithoutALogLine) {
    choose_folders(source.path(), target.path());
    window.dialogs.answers = {false};
    window->compress_btn->click();
    const auto questions = window.dialogs.of_kind(QStringLiteral("question"));
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].title, QStringLiteral("Confirm compress"));
    EXPECT_EQ(questions[0].text, confirmation(3, QStringLiteral("2 MB"), target.path()));
    EXPECT_FALSE(window->is_busy());
    EXPECT_TRUE(window->compress_btn->isEnabled());
    EXPECT_TRUE(window.log_lines().isEmpty());
    EXPECT_TRUE(fs::is_empty(target.path()));
}

TEST_F(ToolsTab, ARunUsesTheValuesOfItsStartAndReports) {
    TempFolder other{"lumora-compress-other"};
    choose_folders(source.path(), target.path());
    window.dialogs.answers = {true};
    const QString status_before = window->status_var.get();
    window->compress_btn->click();

    // Running: busy, animated bar, buttons switched, the start line logged, status kept.
    EXPECT_TRUE(window->is_busy());
    EXPECT_EQ(window->progress->maximum(), 0);
    EXPECT_FALSE(window->compress_btn->isEnabled());
    EXPECT_TRUE(window->cancel_btn->isEnabled());
    EXPECT_FALSE(window->upload_btn->isEnabled());
    EXPECT_EQ(window.last_log_line(),
              QStringLiteral("Compress started — 3 file(s) to 2 MB → ") + shown(target.path()));
    EXPECT_EQ(window->status_var.get(), status_before);

    // What the user changes now does not reach the run.
    window->compress_quality_var.set(QStringLiteral("5 MB"));
    window.dialogs.folders = {qpath(other.path())};
    window->choose_compress_target();
    EXPECT_EQ(window->compress_target_var.get(), shown(other.path()));

    ASSERT_TRUE(window.wait_idle());
    const auto infos = window.dialogs.of_kind(QStringLiteral("information"));
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].title, QStringLiteral("Compress complete"));
    const QString report = infos[0].text;
    const QStringList report_lines = report.split(QLatin1Char('\n'));
    ASSERT_EQ(report_lines.size(), 3);
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^Compressed 3 / 3 image\\(s\\) to 2MB in \\d+s\\.$"))
            .match(report_lines[0])
            .hasMatch())
        << report_lines[0].toStdString();
    EXPECT_EQ(report_lines[1], QStringLiteral("Output folder: ") + shown(target.path()));
    EXPECT_EQ(report_lines[2], QStringLiteral("Errors: 0"));

    EXPECT_EQ(window->status_var.get(), report_lines[0]);
    EXPECT_GT(window->progress->maximum(), 0);
    EXPECT_EQ(window->progress->value(), 0);
    EXPECT_TRUE(window->compress_btn->isEnabled());
    EXPECT_FALSE(window->cancel_btn->isEnabled());
    const QStringList log = window.log_lines();
    EXPECT_TRUE(log.contains(QStringLiteral("Compressing 3 image(s) to 2MB…")));
    EXPECT_TRUE(log.contains(QStringLiteral("[3/3] trip/c.JPG")));
    EXPECT_TRUE(window->log->toPlainText().endsWith(QStringLiteral("\n\n") + report +
                                                    QStringLiteral("\n")));

    EXPECT_TRUE(fs::exists(target / "a.jpg"));
    EXPECT_TRUE(fs::exists(target / "b.jpg"));
    EXPECT_TRUE(fs::exists(target / "trip" / "c.jpg"));
    EXPECT_TRUE(fs::is_empty(other.path()));
}

TEST_F(ToolsTab, TheChosenSizeReachesConfirmationAndRun) {
    choose_folders(source.path(), target.path());
    window->compress_quality_var.set(QStringLiteral("4 MB"));
    window.dialogs.answers = {true};
    window->compress_btn->click();
    ASSERT_TRUE(window.wait_idle());
    const auto questions = window.dialogs.of_kind(QStringLiteral("question"));
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].text, confirmation(3, QStringLiteral("4 MB"), target.path()));
    const auto infos = window.dialogs.of_kind(QStringLiteral("information"));
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_TRUE(infos[0].text.startsWith(QStringLiteral("Compressed 3 / 3 image(s) to 4MB in ")));
}

TEST_F(ToolsTab, WhileARunIsBusyTheOtherStartsRefuse) {
    choose_folders(source.path(), target.path());
    window.dialogs.answers = {true};
    window->compress_btn->click();
    ASSERT_TRUE(window->is_busy());

    window->start_compress_folder();  // the button is disabled; the action refuses as well
    window->scan_drive_folder();
    window->start_upload();  // refuses without a word
    const auto infos = window.dialogs.of_kind(QStringLiteral("information"));
    ASSERT_EQ(infos.size(), 2u);
    for (const auto& info : infos) {
        EXPECT_EQ(info.title, QStringLiteral("Busy"));
        EXPECT_EQ(info.text, QStringLiteral("A task is already running."));
    }
    ASSERT_TRUE(window.wait_idle());
    EXPECT_EQ(window.dialogs.of_kind(QStringLiteral("question")).size(), 1u);
}

TEST_F(ToolsTab, CancelEndsTheRunBeforeTheNextFileWithItsReport) {
    TempFolder big{"lumora-compress-big"};
    const int count = 5;
    for (int i = 0; i < count; ++i) {
        testing::write_file(big / ("n" + std::to_string(i) + ".jpg"),
                            testing::make_noise_jpeg(1000, 750));
    }
    choose_folders(big.path(), target.path());
    window->compress_quality_var.set(QStringLiteral("1 MB"));
    window.dialogs.answers = {true};
    window->compress_btn->click();
    window->cancel_btn->click();
    EXPECT_EQ(window->status_var.get(), QStringLiteral("Cancellation requested…"));
    ASSERT_TRUE(window.wait_idle(120000));

    const auto infos = window.dialogs.of_kind(QStringLiteral("information"));
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].title, QStringLiteral("Compress complete"));
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^Compressed (\\d+) / 5 image\\(s\\) to 1MB in "))
            .match(infos[0].text);
    ASSERT_TRUE(match.hasMatch()) << infos[0].text.toStdString();
    EXPECT_LT(match.captured(1).toInt(), count);
}

TEST_F(ToolsTab, ARunThatFailsAsAWholeEndsWithTaskFailed) {
    choose_folders(source.path(), target.path());
    // The source disappears between the confirmation and the run.
    TempFolder vanishing{"lumora-compress-gone"};
    testing::write_file(vanishing / "a.jpg", testing::make_jpeg(32, 32));
    window->compress_source_path = vanishing.path();
    window.dialogs.answers = {true};
    window.dialogs.on_call = [&](const DialogCall& call) {
        if (call.kind == QStringLiteral("question")) fs::remove_all(vanishing.path());
    };
    window->compress_btn->click();
    ASSERT_TRUE(window.wait_idle());
    const auto errors = window.dialogs.of_kind(QStringLiteral("error"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].title, QStringLiteral("Task failed"));
    EXPECT_EQ(window->status_var.get(), QStringLiteral("Task failed"));
    EXPECT_EQ(window.last_log_line(), QStringLiteral("ERROR: ") + errors[0].text);
    EXPECT_TRUE(window->compress_btn->isEnabled());
    EXPECT_FALSE(window->cancel_btn->isEnabled());
}

}  // namespace
}  // namespace lumora
