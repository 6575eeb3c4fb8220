// The window's task control: progress lines on the bar, cancelling, and how a task ends.

#include <gtest/gtest.h>

#include <QProgressBar>
#include <QPushButton>
#include <string>
#include <vector>

#include "core/upload/summary.h"
#include "support/window_harness.h"

namespace lumora {
namespace {

using testing::WindowHarness;

struct BarCase {
    const char* line;
    int expected;  // -1: the bar keeps its value
};

TEST(TaskControl, ProgressLinesMoveTheBarOnlyWhenTheyCarryACount) {
    WindowHarness window;
    const std::vector<BarCase> cases = {
        {"[12/40] OK — IMG_0012.jpg", 12},
        {"[ 7 /40] FAIL — x.jpg: timed out", 7},
        {"[12/40] OK — trip/day 1/a.jpg", 12},
        {"[1/2/3]", 1},
        {"[55/40] OK — beyond.jpg", 40},  // above the maximum: a full bar, maximum unchanged
        {"[0/40] Downloading", 0},
        {"[abc/40] odd", -1},
        {"[/40] odd", -1},
        {"[3 4/40] odd", -1},
        {"[3.5/40] odd", -1},
        {"[3] no slash", -1},
        {"x [3/40] not at the start", -1},
        {"Checking already-uploaded photos (skip duplicates on retry)...", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        window->progress->setRange(0, 40);
        window->progress->setValue(5);
        const QString line = QString::fromUtf8(c.line);
        window->on_progress(line);
        EXPECT_EQ(window->progress->value(), c.expected < 0 ? 5 : c.expected);
        EXPECT_EQ(window->progress->maximum(), 40);
        EXPECT_EQ(window->status_var.get(), line);
        EXPECT_EQ(window.last_log_line(), line);
    }
}

TEST(TaskControl, ACountOnAnAnimatedBarKeepsItAnimated) {
    WindowHarness window;
    window->progress->setRange(0, 0);
    window->on_progress(QStringLiteral("[3/10] a.jpg"));
    EXPECT_EQ(window->progress->minimum(), 0);
    EXPECT_EQ(window->progress->maximum(), 0);
    EXPECT_EQ(window->status_var.get(), QStringLiteral("[3/10] a.jpg"));
}

TEST(TaskControl, CancelSetsTheFlagAndSaysSoEachTime) {
    WindowHarness window;
    window->cancel_task();
    window->cancel_task();
    EXPECT_TRUE(window->cancel_flag->load());
    EXPECT_EQ(window->status_var.get(), QStringLiteral("Cancellation requested…"));
    const QStringList lines = window.log_lines();
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[lines.size() - 1], QStringLiteral("Cancellation requested…"));
    EXPECT_EQ(lines[lines.size() - 2], QStringLiteral("Cancellation requested…"));
    EXPECT_TRUE(window.dialogs.calls.empty());
}

struct CompleteCase {
    bool cancelled;
    long long total_files;
    int bar_maximum;
    const char* status;
    const char* title;
    int bar_value;
};

TEST(TaskControl, AnUploadRunEndsWithItsReport) {
    const std::vector<CompleteCase> cases = {
        {false, 4, 4, "Finished — 3 uploaded, 1 failed in 59s", "Upload complete", 4},
        {true, 4, 10, "Cancelled — 3 uploaded, 1 failed in 59s", "Upload cancelled", 4},
        {false, 12, 10, "Finished — 3 uploaded, 1 failed in 59s", "Upload complete", 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        WindowHarness window;
        UploadSummary summary;
        summary.event_name = "Test Event";
        summary.photographer_name = "Pat";
        summary.folder = "/photos";
        summary.total_files = c.total_files;
        summary.uploaded = 3;
        summary.failed = 1;
        summary.elapsed_seconds = 59.9;
        summary.failures = {{"bad.jpg", "timed out"}};
        summary.cancelled = c.cancelled;

        window->append_log(QStringLiteral("[4/4] OK — last.jpg"));
        window->set_busy(true);
        window->progress->setRange(0, c.bar_maximum);
        bool busy_at_dialog = true;
        bool cancel_enabled_at_dialog = true;
        window.dialogs.on_call = [&](const testing::DialogCall&) {
            busy_at_dialog = window->is_busy();
            cancel_enabled_at_dialog = window->cancel_btn->isEnabled();
        };
        window->on_complete(summary);

        const QString report = QString::fromStdString(format_summary(summary));
        EXPECT_EQ(window->status_var.get(), QString::fromUtf8(c.status));
        EXPECT_EQ(window->progress->maximum(), c.bar_maximum);
        EXPECT_EQ(window->progress->value(), c.bar_value);
        ASSERT_EQ(window.dialogs.calls.size(), 1u);
        EXPECT_EQ(window.dialogs.calls[0].kind, QStringLiteral("information"));
        EXPECT_EQ(window.dialogs.calls[0].title, QString::fromUtf8(c.title));
        EXPECT_EQ(window.dialogs.calls[0].text, report);
        EXPECT_FALSE(busy_at_dialog);
        EXPECT_FALSE(cancel_enabled_at_dialog);
        EXPECT_TRUE(window->log->toPlainText().endsWith(QStringLiteral("\n\n") + report +
                                                        QStringLiteral("\n")));
        EXPECT_TRUE(window->compress_btn->isEnabled());
    }
}

TEST(TaskControl, AFailedTaskRestoresTheButtonsBeforeItsDialog) {
    struct Case {
        bool validation_held;
        bool folder_chosen;
        bool upload_enabled;
    };
    for (const Case c :
         {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}}) {
        SCOPED_TRACE(::testing::PrintToString(c.validation_held) +
                     ::testing::PrintToString(c.folder_chosen));
        WindowHarness window;
        if (c.validation_held) window->validation = Json{{"photo_quality", "2mb"}};
        if (c.folder_chosen) window->folder_path = window.prefs_folder.path();
        window->set_busy(true);
        window->progress->setRange(0, 0);  // animated, as during a scan or a compression
        bool busy_at_dialog = true;
        window.dialogs.on_call = [&](const testing::DialogCall&) {
            busy_at_dialog = window->is_busy();
        };
        window->on_error(QStringLiteral("The service cannot be reached"));

        EXPECT_EQ(window->status_var.get(), QStringLiteral("Task failed"));
        EXPECT_EQ(window.last_log_line(), QStringLiteral("ERROR: The service cannot be reached"));
        ASSERT_EQ(window.dialogs.calls.size(), 1u);
        EXPECT_EQ(window.dialogs.calls[0].kind, QStringLiteral("error"));
        EXPECT_EQ(window.dialogs.calls[0].title, QStringLiteral("Task failed"));
        EXPECT_EQ(window.dialogs.calls[0].text, QStringLiteral("The service cannot be reached"));
        EXPECT_FALSE(busy_at_dialog);
        EXPECT_GT(window->progress->maximum(), 0);  // determinate again
        EXPECT_EQ(window->progress->value(), 0);
        EXPECT_TRUE(window->compress_btn->isEnabled());
        EXPECT_FALSE(window->cancel_btn->isEnabled());
        EXPECT_EQ(window->upload_btn->isEnabled(), c.upload_enabled);
    }
}

TEST(TaskControl, ACompressionEndsWithTheFirstReportLineAsStatus) {
    WindowHarness window;
    window->append_log(QStringLiteral("[3/3] c.jpg"));
    window->set_busy(true);
    window->progress->setRange(0, 0);
    const QString report =
        QStringLiteral("Compressed 2 / 3 image(s) to 2MB in 0s.\nOutput folder: /out\nErrors: 1");
    window->on_compress_complete(report);
    EXPECT_FALSE(window->is_busy());
    EXPECT_EQ(window->status_var.get(), QStringLiteral("Compressed 2 / 3 image(s) to 2MB in 0s."));
    EXPECT_GT(window->progress->maximum(), 0);
    EXPECT_EQ(window->progress->value(), 0);
    ASSERT_EQ(window.dialogs.calls.size(), 1u);
    EXPECT_EQ(window.dialogs.calls[0].title, QStringLiteral("Compress complete"));
    EXPECT_EQ(window.dialogs.calls[0].text, report);
    EXPECT_TRUE(window->log->toPlainText().endsWith(QStringLiteral("\n\n") + report +
                                                    QStringLiteral("\n")));
}

}  // namespace
}  // namespace lumora
