// The activity panel fed by a run's records: the per-file lines go to the log, the status line
// holds one steady overall line, a lost connection shows in the attention colour with its
// countdown, and the bar fills once, a Drive import's in two halves.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QProgressBar>
#include <QTextEdit>
#include <string>
#include <vector>

#include "app/activity_panel.h"
#include "app/elided_label.h"
#include "app/theme.h"
#include "support/window_harness.h"

namespace lumora {
namespace {

// Hand-built progress records go to a real, visible ActivityPanel, and the tests read the result
// back from its child widgets by object name. Each test calls start_run first, with the photo
// total and a flag for the two-halves bar, then passes records to show_record one at a time. No
// run, thread or server is involved, so what the panel shows can be checked right after each call.
// The helper here counts everything done as uploaded, and tests change further figures where they
// need them.
ProgressRecord record(ProgressEvent event, RunPhase phase, long long done, long long total) {
    ProgressRecord r{std::move(event), {}};
    r.figures.phase = phase;
    r.figures.counts.done = done;
    r.figures.counts.total = total;
    r.figures.counts.uploaded = done;
    return r;
}

class RunGlance : public ::testing::Test {
  protected:
    // The colour checks compare pixels with THEME, so the panel has to wear that theme and be laid
    // out at a real size before it is drawn.
    void SetUp() override {
        testing::test_application();
        apply_theme(&panel);
        panel.resize(900, 300);
        panel.show();
    }
    // Reads the full text rather than the drawn one, so a line shortened to fit the width still
    // compares whole.
    QString status() const {
        return panel.findChild<ElidedLabel*>(QStringLiteral("statusLine"))->full_text();
    }
    QProgressBar* bar() const {
        return panel.findChild<QProgressBar*>(QStringLiteral("progressBar"));
    }
    // Skipping empty parts makes an empty log an empty list instead of one blank line. Callers
    // that use back() therefore need at least one logged line.
    QStringList log_lines() const {
        return panel.log()->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Whether the status line shows any pixel in this colour.
    bool status_drawn_in(const QColor& colour) const {
        // The label is rendered into an image and compared pixel by pixel. Smoothed glyph edges
        // blend with the background and do not match, but one fully covered pixel is enough.
        const QImage image =
            panel.findChild<ElidedLabel*>(QStringLiteral("statusLine"))->grab().toImage();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).rgb() == colour.rgb()) return true;
        return false;
    }

    ActivityPanel panel{QFont()};
};

TEST_F(RunGlance, PerFileLinesGoToTheLogAndTheStatusLineStaysOneOverallLine) {
    panel.start_run(34, false);
    panel.show_record(record(progress::CheckingUploaded{}, RunPhase::Checking, 0, 34));
    EXPECT_EQ(status(), QStringLiteral("Checking already-uploaded photos (skip duplicates on "
                                       "retry)..."));

    ProgressRecord ok = record(progress::FileUploaded{"IMG_12.jpg"}, RunPhase::Sending, 12, 34);
    // 104858 bytes is a tenth of 1048576 rounded up, so the sum reads as 24.1 MB. In the same way
    // the rate reads as 3.2 MB/s, and 118 seconds left becomes "about 2 min".
    ok.figures.bytes_sent = 24 * 1048576 + 104858;
    ok.figures.rate.bytes_per_second = 3.2 * 1048576;
    ok.figures.rate.seconds_left = 118;
    panel.show_record(ok);
    EXPECT_EQ(status(),
              QStringLiteral("12 / 34 photos · 24.1 MB sent · 3.2 MB/s · about 2 min left"));
    EXPECT_TRUE(log_lines().back().startsWith(QStringLiteral("[12/34] OK — IMG_12.jpg")));
    EXPECT_EQ(bar()->value(), 12);
    EXPECT_EQ(bar()->maximum(), 34);

    // A figures-only record changes the status line and adds nothing to the log.
    const qsizetype lines = log_lines().size();
    // The copy keeps the counts and the rate, so the new byte figure, 25 × 1048576 or 25.0 MB, is
    // what changes in the line.
    ProgressRecord status_only = ok;
    status_only.event = progress::Status{};
    status_only.figures.bytes_sent = 25 * 1048576;
    panel.show_record(status_only);
    EXPECT_TRUE(status().startsWith(QStringLiteral("12 / 34 photos · 25.0 MB sent")));
    EXPECT_EQ(log_lines().size(), lines);
}

TEST_F(RunGlance, ALostConnectionShowsItsCountdownInTheAttentionColourUntilItIsBack) {
    panel.start_run(34, false);
    ProgressRecord lost =
        record(progress::ConnectionLost{"Couldn't connect to server"}, RunPhase::Sending, 4, 34);
    lost.figures.connection = ConnectionState::Lost;
    // The countdown rounds up: 7.4 seconds reads as 8, where rounding to nearest would give 7.
    lost.figures.retry_in_seconds = 7.4;
    panel.show_record(lost);
    EXPECT_TRUE(status().startsWith(QStringLiteral("Connection lost — retrying in 8 s · 4 / 34")));
    EXPECT_TRUE(log_lines().back().startsWith(QStringLiteral("Connection lost — ")));
    EXPECT_TRUE(status_drawn_in(QColor(QString::fromLatin1(THEME.attention))));

    ProgressRecord back = record(progress::ConnectionBack{}, RunPhase::Sending, 4, 34);
    panel.show_record(back);
    EXPECT_TRUE(status().startsWith(QStringLiteral("4 / 34 photos")));
    // The same pixel search must now fail, which shows that the earlier match came from the lost
    // state and not from the line's ordinary drawing.
    EXPECT_FALSE(status_drawn_in(QColor(QString::fromLatin1(THEME.attention))));
}

// While every photo under way waits out a back-off, the line names the photo and its attempt from
// the record's figures; sending again brings the ordinary line back.
TEST_F(RunGlance, EveryWorkerWaitingOnARetryIsSaid) {
    panel.start_run(26, false);
    ProgressRecord waiting = record(progress::Status{}, RunPhase::Sending, 10, 26);
    // The one photo in flight is also the one waiting, so no other photo is making progress and
    // the retry takes over the line.
    waiting.figures.in_flight = {"DSC_0012.jpg"};
    waiting.figures.retrying = RetryWait{"DSC_0012.jpg", 3, 4, 3.6};
    panel.show_record(waiting);
    EXPECT_EQ(status(),
              QStringLiteral("Retrying DSC_0012.jpg — attempt 3 of 4 in 4 s · 10 / 26 photos"));

    // The photo stays in flight; clearing the retry alone has to bring the ordinary line back.
    waiting.figures.retrying.reset();
    panel.show_record(waiting);
    EXPECT_TRUE(status().startsWith(QStringLiteral("10 / 26 photos · ")));
}

TEST_F(RunGlance, ADriveImportsBarRisesInOnePassAndACancelKeepsWhatWasDone) {
    // With the flag set, the bar's range is twice the total, 2 × 8 = 16: one half for downloads,
    // one for uploads.
    panel.start_run(8, true);
    std::vector<int> values;
    const auto downloaded = [](ProgressRecord r, long long done) {
        r.figures.downloads = {done, 8, 0, 0, 0};
        return r;
    };
    const std::vector<ProgressRecord> import = {
        record(progress::CheckingUploaded{}, RunPhase::Checking, 0, 8),
        downloaded(record(progress::FileDownloaded{"IMG_1.jpg"}, RunPhase::Downloading, 0, 8), 4),
        downloaded(record(progress::FileDownloaded{"IMG_1.jpg"}, RunPhase::Downloading, 0, 8), 8),
        downloaded(record(progress::CheckingUploaded{}, RunPhase::Checking, 0, 8), 8),
        downloaded(record(progress::FileUploaded{"IMG_1.jpg"}, RunPhase::Sending, 2, 8), 8),
    };
    for (const ProgressRecord& r : import) {
        panel.show_record(r);
        // Reading the bar after every record catches a step backwards that a check at the end
        // would miss.
        values.push_back(bar()->value());
    }
    // Each value is downloads done plus photos done: 0+0, 4+0, 8+0, 8+0, 8+2. The fourth record
    // returns to the checking phase with nothing uploaded, and the bar must stay at 8 instead of
    // starting over.
    EXPECT_EQ(values, (std::vector<int>{0, 4, 8, 8, 10}));
    EXPECT_EQ(bar()->maximum(), 16);
    EXPECT_EQ(status(), QStringLiteral("2 / 8 photos · 0.0 MB sent"));

    panel.end_run(true);
    // A cancelled end leaves the bar at 10, while an ordinary end fills it to 16. Both calls act
    // on the same panel, so the second starts from the kept value.
    EXPECT_EQ(bar()->value(), 10);
    panel.end_run(false);
    EXPECT_EQ(bar()->value(), 16);
}

}  // namespace
}  // namespace lumora
