// Task control: progress records on the bar and the status line, and the texts and reports with
// which a run ends.

#include <gtest/gtest.h>

#include <QProgressBar>
#include <QStringList>
#include <QTextEdit>
#include <optional>
#include <string>
#include <vector>

#include "app/activity_panel.h"
#include "app/run_texts.h"
#include "core/common/run_progress.h"
#include "core/common/stale_leftovers.h"
#include "core/upload/summary.h"
#include "support/window_harness.h"

namespace lumora {
namespace {

// Records and summaries made by hand go through the code that words a run's progress and its end,
// with no compression or upload taking place. The first test plays a whole compression to a panel
// and compares bar, status line and log after every record. The next two pass finished summaries
// to the text functions and check title, status and retry offer. The last presses Cancel in a
// complete window. The helper here gives the checking phase a total of 0 and later phases a total
// of 3.
ProgressRecord compression_record(ProgressEvent event, RunPhase phase, long long done,
                                  long long failed) {
    ProgressRecord record{std::move(event), {}};
    record.figures.phase = phase;
    record.figures.counts = RunCounts{done, phase == RunPhase::Checking ? 0 : 3, 0, failed, 0};
    return record;
}

// The records of a compression of three photos, one skipped, as the run reports them: the bar
// counts the photos done, the status line is the run's steady line, the log gets their lines.
TEST(TaskControl, ACompressionsRecordsMoveTheBarTheStatusAndTheLog) {
    testing::test_application();
    ActivityPanel panel{QFont()};
    auto* bar = panel.findChild<QProgressBar*>(QStringLiteral("progressBar"));
    namespace p = progress;
    // This record has a total of 0, yet the bar must keep the maximum of 3 it was given by
    // start_run.
    const ProgressRecord leftovers =
        compression_record(p::Notice{leftovers_removed_line(2)}, RunPhase::Checking, 0, 0);
    // A skipped photo counts as done as well as failed: 2 done with 1 failed moves the bar to 2
    // and adds "1 skipped" to the line.
    const ProgressRecord skipped = compression_record(
        p::CompressSkipped{"b.jpg", "The file is empty."}, RunPhase::Compressing, 2, 1);
    // One record and what the panel must show straight after it.
    struct Step {
        ProgressRecord record;
        int bar;
        std::string status;
        std::optional<std::string> logged;  // absent: no new log line
    };
    const std::string leftovers_line = leftovers_removed_line(2);
    // The number in a file's log line is the photos done plus one: 0 done gives [1/3], and 2 done,
    // one of them skipped, gives [3/3]. A finished file moves the bar and the status but logs
    // nothing, because its line was written when it started.
    const std::vector<Step> steps = {
        {leftovers, 0, leftovers_line, leftovers_line},
        {compression_record(p::CompressStarting{"2mb"}, RunPhase::Compressing, 0, 0), 0,
         "Compressing — 0 / 3 photos", "Compressing 3 image(s) to 2MB…"},
        {compression_record(p::CompressingFile{"a.jpg"}, RunPhase::Compressing, 0, 0), 0,
         "Compressing — 0 / 3 photos", "[1/3] a.jpg"},
        {compression_record(p::FileCompressed{"a.jpg", 900, 300}, RunPhase::Compressing, 1, 0), 1,
         "Compressing — 1 / 3 photos", std::nullopt},
        {compression_record(p::CompressingFile{"b.jpg"}, RunPhase::Compressing, 1, 0), 1,
         "Compressing — 1 / 3 photos", "[2/3] b.jpg"},
        {skipped, 2, "Compressing — 2 / 3 photos · 1 skipped", "Skipped b.jpg: The file is empty."},
        {compression_record(p::CompressingFile{"trip/c.jpg"}, RunPhase::Compressing, 2, 1), 2,
         "Compressing — 2 / 3 photos · 1 skipped", "[3/3] trip/c.jpg"},
        {compression_record(p::FileCompressed{"trip/c.jpg", 900, 300}, RunPhase::Compressing, 3, 1),
         3, "Compressing — 3 / 3 photos · 1 skipped", std::nullopt},
        // The end leaves the last steady line to the report that follows.
        {compression_record(p::Status{}, RunPhase::Finished, 3, 1), 3,
         "Compressing — 3 / 3 photos · 1 skipped", std::nullopt},
    };
    panel.start_run(3, false);
    QStringList expected_log;
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(event_name(step.record.event)));
        panel.show_record(step.record);
        // The expected log grows along with the steps and is compared whole, so an extra, missing
        // or misplaced line fails at the very record that caused it.
        if (step.logged) expected_log << QString::fromStdString(*step.logged);
        EXPECT_EQ(bar->value(), step.bar);
        EXPECT_EQ(bar->maximum(), 3);
        EXPECT_EQ(panel.status(), QString::fromStdString(step.status));
        EXPECT_EQ(panel.log()->toPlainText(), expected_log.join(QLatin1Char('\n')));
    }
}

// Three photos are uploaded in every summary and the failures come on top, so 22 failures make a
// total of 25.
UploadSummary summary_of(bool cancelled, long long failed) {
    UploadSummary summary;
    summary.event_name = "Test Event";
    summary.photographer_name = "Pat";
    summary.folder = "/photos";
    summary.total_files = 3 + failed;
    summary.uploaded = 3;
    summary.failed = failed;
    // Just under a minute, to show that seconds are cut and not rounded: the status reads 59s, not
    // 60s.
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
    // The cases are a clean run, one with more failures than the text report names, and a
    // cancelled run with one failure. The cancelled title gives no count, but the run still counts
    // as a problem.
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
        // The offer depends on failures alone, so a cancelled run with a failed photo offers a
        // retry too.
        EXPECT_EQ(report.offer_retry(), c.failed > 0);
        // Every failure is listed, even beyond the 20 the text report names.
        ASSERT_EQ(report.failures.size(), c.failed);
        if (c.failed > 0) {
            // Names count from 0, so with 22 failures the last entry is bad21.jpg. The size check
            // before this must stop the test first, as back() on an empty list is undefined.
            EXPECT_EQ(report.failures.back(),
                      QStringLiteral("bad%1.jpg: timed out").arg(c.failed - 1));
        }
        EXPECT_TRUE(report.summary.startsWith(QStringLiteral("Upload summary\n")));
        // The failures travel in their own list, so the summary text must not repeat them.
        EXPECT_FALSE(report.summary.contains(QStringLiteral("Failures:")));
    }
}

TEST(TaskControl, ACompressionReportSaysWhetherItWasCancelled) {
    struct Case {
        long long processed, errors;
        bool cancel_requested;
        const char* title;
    };
    // What matters is whether photos plus errors reach the total of 5. 4 + 1 does, so errors alone
    // do not change the title. 2 + 0 with a cancel does not, so that run was cut short.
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
        // The caller's text is passed through unchanged.
        EXPECT_EQ(report.summary, QStringLiteral("Compressed…"));
        // No retry is offered for a compression, even in the case with an error.
        EXPECT_FALSE(report.offer_retry());
    }
}

TEST(TaskControl, CancelSaysSoEachTime) {
    testing::WindowHarness window;
    // No task is running here, and click() does nothing on a disabled button, so it is enabled by
    // hand.
    window.button("cancelButton")->setEnabled(true);
    window.button("cancelButton")->click();
    // The first press must leave the button enabled, or this one would add no second log line.
    window.button("cancelButton")->click();
    EXPECT_EQ(window.status(), QStringLiteral("Cancellation requested…"));
    EXPECT_EQ(window.log_lines(), QStringList({QStringLiteral("Cancellation requested…"),
                                               QStringLiteral("Cancellation requested…")}));
    // Cancelling asks nothing and reports nothing in a dialog.
    EXPECT_TRUE(window.dialogs.calls.empty());
}

}  // namespace
}  // namespace lumora
