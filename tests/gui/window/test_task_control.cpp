// Task control: progress lines on the bar and the status line, and the texts and reports with
// which a run ends.

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QProgressBar>
#include <string>
#include <vector>

#include "app/activity_panel.h"
#include "app/run_texts.h"
#include "core/upload/summary.h"
#include "support/window_harness.h"

namespace lumora {
namespace {

struct BarCase {
    const char* line;
    int expected;  // -1: the bar keeps its value
};

TEST(TaskControl, ProgressLinesMoveTheBarOnlyWhenTheyCarryACount) {
    testing::test_application();
    ActivityPanel panel{QFont()};
    auto* bar = panel.findChild<QProgressBar*>(QStringLiteral("progressBar"));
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
    panel.start_counting(40);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        panel.set_bar_value(5);
        const QString line = QString::fromUtf8(c.line);
        panel.show_progress_line(line);
        EXPECT_EQ(bar->value(), c.expected < 0 ? 5 : c.expected);
        EXPECT_EQ(bar->maximum(), 40);
        EXPECT_EQ(panel.status(), line);
        EXPECT_TRUE(panel.log()->toPlainText().endsWith(line));
    }

    // A count on an animated bar leaves it animated; stopping shows the determinate bar again.
    panel.animate_bar();
    panel.show_progress_line(QStringLiteral("[3/10] a.jpg"));
    EXPECT_EQ(bar->maximum(), 0);
    panel.stop_bar(0);
    EXPECT_EQ(bar->maximum(), 40);
    EXPECT_EQ(bar->value(), 0);
}

UploadSummary summary_of(bool cancelled, long long failed) {
    UploadSummary summary;
    summary.event_name = "Test Event";
    summary.photographer_name = "Pat";
    summary.folder = "/photos";
    summary.total_files = 3 + failed;
    summary.uploaded = 3;
    summary.failed = failed;
    summary.elapsed_seconds = 59.9;
    for (long long i = 0; i < failed; ++i) {
        summary.failures.push_back({"bad" + std::to_string(i) + ".jpg", "timed out"});
    }
    summary.cancelled = cancelled;
    return summary;
}

TEST(TaskControl, AnUploadRunEndsWithAStatusAndAReportThatSayWhatHappened) {
    struct Case {
        bool cancelled;
        long long failed;
        const char* status;
        const char* title;
        bool problem;
    };
    const std::vector<Case> cases = {
        {false, 0, "Finished — 3 uploaded, 0 failed in 59s", "Upload complete", false},
        {false, 22, "Finished — 3 uploaded, 22 failed in 59s", "Upload finished — 22 failed", true},
        {true, 1, "Cancelled — 3 uploaded, 1 failed in 59s", "Upload cancelled", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const UploadSummary summary = summary_of(c.cancelled, c.failed);
        EXPECT_EQ(upload_end_status(summary), QString::fromUtf8(c.status));
        const RunReport report = upload_report(summary);
        EXPECT_EQ(report.title, QString::fromUtf8(c.title));
        EXPECT_EQ(report.problem, c.problem);
        EXPECT_EQ(report.offer_retry(), c.failed > 0);
        // Every failure is listed, even beyond the 20 the text report names.
        ASSERT_EQ(report.failures.size(), c.failed);
        if (c.failed > 0) {
            EXPECT_EQ(report.failures.back(),
                      QStringLiteral("bad%1.jpg: timed out").arg(c.failed - 1));
        }
        EXPECT_TRUE(report.summary.startsWith(QStringLiteral("Upload summary\n")));
        EXPECT_FALSE(report.summary.contains(QStringLiteral("Failures:")));
    }
}

TEST(TaskControl, ACompressionReportSaysWhetherItWasCancelled) {
    struct Case {
        long long processed, errors;
        bool cancel_requested;
        const char* title;
    };
    const std::vector<Case> cases = {
        {5, 0, false, "Compress complete"},
        {4, 1, false, "Compress complete"},
        {2, 0, true, "Compression cancelled"},
        {5, 0, true, "Compress complete"},  // Cancel came after the last file
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        CompressSummary summary;
        summary.total_files = 5;
        summary.processed = c.processed;
        summary.errors = c.errors;
        const RunReport report =
            compress_report(summary, QStringLiteral("Compressed…"), c.cancel_requested);
        EXPECT_EQ(report.title, QString::fromUtf8(c.title));
        EXPECT_EQ(report.summary, QStringLiteral("Compressed…"));
        EXPECT_FALSE(report.offer_retry());
    }
}

TEST(TaskControl, CancelSaysSoEachTime) {
    testing::WindowHarness window;
    window.button("cancelButton")->setEnabled(true);
    window.button("cancelButton")->click();
    window.button("cancelButton")->click();
    EXPECT_EQ(window.status(), QStringLiteral("Cancellation requested…"));
    EXPECT_EQ(window.log_lines(), QStringList({QStringLiteral("Cancellation requested…"),
                                               QStringLiteral("Cancellation requested…")}));
    EXPECT_TRUE(window.dialogs.calls.empty());
}

}  // namespace
}  // namespace lumora
