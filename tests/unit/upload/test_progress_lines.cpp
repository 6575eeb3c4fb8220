/*
 * Checks the texts made from progress records: the line for a single event and the status line put
 * together from a run's figures. The tests start from sample figures or empty ones, set the fields
 * a case is about and compare the whole text, so a change in wording, order or rounding shows. An
 * event may have no line, which is expected as nullopt. In the status line a pause, a retry or a
 * lost connection goes before the counts and hides the rate. The last test covers when a status
 * line is shown at all.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/upload/progress_lines.h"

namespace lumora {
namespace {

// Figures of a run under way: 4 of 10 photos done.
RunFigures sample_figures() {
    // What is not set here stays at its default, so a test changes only the fields its cases are
    // about.
    RunFigures figures;
    figures.counts = RunCounts{4, 10, 2, 1, 1};
    return figures;
}

// Takes the event by value and moves it into the record, so callers can pass one made on the spot.
ProgressRecord record_of(ProgressEvent event) {
    return {std::move(event), sample_figures()};
}

// With nothing between the colon and the bracket, both of their spaces stay, hence the two in a
// row.
TEST(ProgressLines, FailureWithEmptyErrorKeepsTheColon) {
    EXPECT_EQ(format_progress_line(record_of(progress::FileFailed{"sub/IMG_1.jpg", ""})),
              "[4/10] FAIL — sub/IMG_1.jpg:  (2 uploaded, 1 failed, 1 skipped)");
}

TEST(ProgressLines, ScalingLinesAndBannerFollowTheQualityKey) {
    // upload_quality gives a pointer, and Scaling takes it as it is, null included, as the unknown
    // quality below shows. ScalingBanner takes the limit itself, so its key must be a known one.
    const SizeLimit* two_mb = upload_quality("2mb");
    EXPECT_EQ(format_progress_line(record_of(progress::Scaling{"big.png", 5000000, two_mb})),
              "Scaling big.png (4.8 MB → 2 MB)…");
    // Just over the limit, one decimal would read as the limit itself.
    for (const auto& [bytes, line] : {std::pair{2107638LL, "Scaling big.png (2.01 MB → 2 MB)…"},
                                      std::pair{2139095LL, "Scaling big.png (2.04 MB → 2 MB)…"},
                                      std::pair{2202009LL, "Scaling big.png (2.1 MB → 2 MB)…"}}) {
        // 2139095 bytes are 2.04 MB, which one decimal would round to 2.0, so a second is shown.
        // 2202009 bytes are 2.1 MB, where one decimal already tells it from the limit.
        EXPECT_EQ(format_progress_line(record_of(progress::Scaling{"big.png", bytes, two_mb})),
                  line)
            << bytes;
    }
    // A quality the run does not know still makes a line.
    EXPECT_EQ(format_progress_line(record_of(progress::Scaling{"big.png", 5000000, nullptr})),
              "Scaling big.png (4.8 MB → unknown)…");

    // A finished scaling shows two decimals on both sides: 2000000 / 1048576 is 1.907, shown as
    // 1.91.
    EXPECT_EQ(format_progress_line(record_of(progress::Scaled{"big.png", 5000000, 2000000})),
              "Scaled big.png: 4.77 MB → 1.91 MB");

    // The original quality has no size to scale to, so it gets a sentence of its own instead of a
    // limit.
    EXPECT_EQ(
        format_progress_line(record_of(progress::ScalingBanner{*upload_quality("original"), 7})),
        "Uploading 7 photo(s) at original size (no scaling)…");
    EXPECT_EQ(format_progress_line(record_of(progress::ScalingBanner{*upload_quality("3mb"), 7})),
              "Scaling down the Images to 3 MB as per the Event configuration (7 photo(s))…");
}

// A compression's lines, exactly as lumora-upload compress and the window have always shown them.
TEST(ProgressLines, CompressionRecordsMakeTheirLines) {
    namespace p = progress;
    struct Case {
        const char* name;
        ProgressEvent event;
        long long done;
        long long total;
        std::optional<std::string> line;
    };
    // A photo taken up is counted as one more than those done: 0 of 3 done gives [1/3], and 2 of 3
    // gives [3/3]. The starting line takes its number from the total and writes the key in
    // capitals, 2mb as 2MB.
    const std::vector<Case> cases = {
        {"no photos", p::CompressNoImages{}, 0, 0,
         "No image files found in the selected source folder."},
        {"start, the key raised", p::CompressStarting{"2mb"}, 0, 3,
         "Compressing 3 image(s) to 2MB…"},
        {"the first photo taken up", p::CompressingFile{"a.jpg"}, 0, 3, "[1/3] a.jpg"},
        {"the last, in a subfolder", p::CompressingFile{"holiday/IMG_1.PNG"}, 2, 3,
         "[3/3] holiday/IMG_1.PNG"},
        {"written: its taken-up line stands for it",
         p::FileCompressed{"holiday/IMG_1.PNG", 900, 300}, 3, 3, std::nullopt},
        {"skipped", p::CompressSkipped{"2_empty.jpg", "The file is empty."}, 2, 3,
         "Skipped 2_empty.jpg: The file is empty."},
        {"skipped without a reason keeps the colon", p::CompressSkipped{"x.jpg", ""}, 2, 3,
         "Skipped x.jpg: "},
        {"an unreadable folder is its own line",
         p::FolderUnreadable{"closed", "Cannot read the folder closed: Permission denied"}, 0, 0,
         "Cannot read the folder closed: Permission denied"},
    };
    for (const Case& c : cases) {
        ProgressRecord record{c.event, {}};
        record.figures.phase = RunPhase::Compressing;
        record.figures.counts = RunCounts{c.done, c.total, 0, 0, 0};
        EXPECT_EQ(format_progress_line(record), c.line) << c.name;
    }
}

TEST(StatusLine, ShowsRateAndTimeLeftOnlyOnceKnownAndTheWaitFirst) {
    struct Case {
        const char* name;
        RunPhase phase;
        std::optional<double> bytes_per_second;
        std::optional<double> seconds_left;
        std::optional<double> retry_in;  // set: the connection is lost
        std::string line;
    };
    // Seconds round up, so 41.2 gives 42 and a retry in 7.2 gives 8. Longer times drop the
    // remainder: 130 s is about 2 min, and 3900 s is 65 minutes, shown as 1 h 05 min. In the lost
    // case a rate and a time left are set and must still not appear.
    const std::vector<Case> cases = {
        {"nothing known yet", RunPhase::Sending, std::nullopt, std::nullopt, std::nullopt,
         "4 / 10 photos · 3.5 MB sent"},
        {"rate before time left", RunPhase::Sending, 2 * 1048576.0, std::nullopt, std::nullopt,
         "4 / 10 photos · 3.5 MB sent · 2.0 MB/s"},
        {"seconds, rounded up", RunPhase::Sending, 2 * 1048576.0, 41.2, std::nullopt,
         "4 / 10 photos · 3.5 MB sent · 2.0 MB/s · about 42 s left"},
        {"minutes", RunPhase::Sending, 3.2 * 1048576.0, 130.0, std::nullopt,
         "4 / 10 photos · 3.5 MB sent · 3.2 MB/s · about 2 min left"},
        {"hours", RunPhase::Sending, 1048576.0, 3900.0, std::nullopt,
         "4 / 10 photos · 3.5 MB sent · 1.0 MB/s · about 1 h 05 min left"},
        {"nothing left is not a time", RunPhase::Sending, 1048576.0, 0.0, std::nullopt,
         "4 / 10 photos · 3.5 MB sent · 1.0 MB/s"},
        {"the wait leads, counted up to whole seconds; no rate from before it", RunPhase::Sending,
         2 * 1048576.0, 65.0, 7.2,
         "Connection lost — retrying in 8 s · 4 / 10 photos · 3.5 MB sent"},
        {"a Drive import's downloads", RunPhase::Downloading, std::nullopt, std::nullopt,
         std::nullopt, "4 / 10 photos downloaded"},
    };
    for (const Case& c : cases) {
        RunFigures record = sample_figures();
        record.phase = c.phase;
        // Three and a half times 1048576 bytes, the 3.5 MB sent in the expected lines.
        record.bytes_sent = 3 * 1048576 + 524288;
        record.rate.bytes_per_second = c.bytes_per_second;
        record.rate.seconds_left = c.seconds_left;
        // While downloading, the line speaks of photos downloaded and leaves out the bytes sent,
        // though they are set here.
        if (c.phase == RunPhase::Downloading) record.downloads = RunCounts{4, 10, 0, 0, 0};
        if (c.retry_in) {
            record.connection = ConnectionState::Lost;
            record.retry_in_seconds = c.retry_in;
        }
        EXPECT_EQ(format_status_line(record), c.line) << c.name;
    }

    // Downloads that overlap the uploads show beside them until the last has come.
    RunFigures overlap = sample_figures();
    overlap.phase = RunPhase::Sending;
    // The downloads have their own part only while some are still to come: 6 of 10 shows it, 10 of
    // 10 drops it. No bytes are set, hence 0.0 MB.
    overlap.downloads = RunCounts{6, 10, 0, 0, 0};
    EXPECT_EQ(format_status_line(overlap), "4 / 10 photos · 6 / 10 downloaded · 0.0 MB sent");
    overlap.downloads.done = 10;
    EXPECT_EQ(format_status_line(overlap), "4 / 10 photos · 0.0 MB sent");
}

TEST(StatusLine, RateReadsInAUnitThatFitsAndTheCapFollows) {
    struct Case {
        const char* name;
        double bytes_per_second;
        double cap;
        std::string tail;
    };
    // Below 0.1 MB/s the rate is in KB/s: 0.094 MB/s is 96.3 KB/s, shown as 96. A rate of 300
    // bytes per second is under half a KB/s but shows as 1, so a moving upload does not read as
    // standing still. The cap drops a decimal it does not need, 2 MB/s beside 1.5 MB/s.
    const std::vector<Case> cases = {
        {"a slow link in KB/s", 30 * 1024.0, 0, " · 30 KB/s"},
        {"a trickle is never nothing", 300.0, 0, " · 1 KB/s"},
        {"just under 0.1 MB/s", 0.094 * 1048576, 0, " · 96 KB/s"},
        {"0.1 MB/s and up in MB/s", 0.1 * 1048576, 0, " · 0.1 MB/s"},
        {"the cap last", 1.98 * 1048576, 2 * 1048576.0, " · 2.0 MB/s · capped at 2 MB/s"},
        {"a cap with decimals", 1.4 * 1048576, 1.5 * 1048576, " · 1.4 MB/s · capped at 1.5 MB/s"},
        {"a small cap in KB/s", 50 * 1024.0, 50 * 1024.0, " · 50 KB/s · capped at 50 KB/s"},
    };
    for (const Case& c : cases) {
        RunFigures record = sample_figures();
        record.phase = RunPhase::Sending;
        record.rate.bytes_per_second = c.bytes_per_second;
        // Zero means there is no cap, and the line then says nothing of one.
        record.speed_cap_bytes_per_second = c.cap;
        EXPECT_EQ(format_status_line(record), "4 / 10 photos · 0.0 MB sent" + c.tail) << c.name;
    }
}

TEST(StatusLine, SaysWhichAnswerTheRunWaitsForAndHowLong) {
    RunFigures record = sample_figures();
    record.phase = RunPhase::Sending;
    // Time already waited is cut to whole seconds, so 20.7 reads as 20 s, unlike the time until a
    // retry, which rounds up.
    record.awaiting_answer = AnswerWait{"DSC_0001.jpg", 20.7};
    EXPECT_EQ(format_status_line(record),
              "4 / 10 photos · waiting for the service's answer for DSC_0001.jpg — 20 s · 0.0 MB "
              "sent");
}

TEST(StatusLine, OutageShowsItsOwnTime) {
    struct Case {
        double lost_for;
        const char* line;
    };
    // The outage's time is cut to whole seconds and gains hours only when needed: 725 s is 12
    // times 60 plus 5, so 12:05, and 3729 s is 1 hour, 2 minutes and 9 seconds, so 1:02:09. The
    // retry in 1.5 s rounds up to 2.
    const Case cases[] = {
        {0.4, "Connection lost 0:00 — retrying in 2 s · 4 / 10 photos · 3.5 MB sent"},
        {17.9, "Connection lost 0:17 — retrying in 2 s · 4 / 10 photos · 3.5 MB sent"},
        {725, "Connection lost 12:05 — retrying in 2 s · 4 / 10 photos · 3.5 MB sent"},
        {3729, "Connection lost 1:02:09 — retrying in 2 s · 4 / 10 photos · 3.5 MB sent"},
    };
    for (const Case& c : cases) {
        RunFigures record = sample_figures();
        record.phase = RunPhase::Sending;
        record.bytes_sent = 3 * 1048576 + 524288;
        // A rate and a time left are set so that the test fails if either shows during an outage.
        record.rate.bytes_per_second = 1048576.0;
        record.rate.seconds_left = 30;
        record.connection = ConnectionState::Lost;
        record.retry_in_seconds = 1.5;
        record.lost_for_seconds = c.lost_for;
        EXPECT_EQ(format_status_line(record), c.line) << c.lost_for;
    }
}

TEST(StatusLine, WatchingSaysWhatArrivedAndWhenTheLastDid) {
    struct Case {
        std::optional<double> last_upload_seconds_ago;
        bool lost;
        std::string line;
    };
    // A watch has no known end, so its line gives no total. The time since the last upload is cut
    // to its unit: 10.9 s is 10 s, 185 s is 3 min and 7300 s is 2 h. Without an upload yet, that
    // part is left out.
    const std::vector<Case> cases = {
        {std::nullopt, false, "Watching — 2 uploaded, 1 failed"},
        {0.4, false, "Watching — 2 uploaded, 1 failed, last 0 s ago"},
        {10.9, false, "Watching — 2 uploaded, 1 failed, last 10 s ago"},
        {185, false, "Watching — 2 uploaded, 1 failed, last 3 min ago"},
        {7300, false, "Watching — 2 uploaded, 1 failed, last 2 h ago"},
        {10, true,
         "Connection lost — retrying in 4 s · Watching — 2 uploaded, 1 failed, last 10 s ago"},
    };
    for (const Case& c : cases) {
        RunFigures record = sample_figures();
        record.phase = RunPhase::Watching;
        record.last_upload_seconds_ago = c.last_upload_seconds_ago;
        if (c.lost) {
            record.connection = ConnectionState::Lost;
            record.retry_in_seconds = 3.5;
        }
        EXPECT_EQ(format_status_line(record), c.line);
    }
}

TEST(StatusLine, CompressionCountsThePhotosDoneAndThoseSkipped) {
    RunFigures record = sample_figures();
    record.phase = RunPhase::Compressing;
    record.bytes_sent = 1048576;  // an upload's figure, not a compression's
    // With nothing skipped the line ends after the counts; the skipped part comes only with a
    // count above zero, as below.
    record.counts = RunCounts{0, 40, 0, 0, 0};
    EXPECT_EQ(format_status_line(record), "Compressing — 0 / 40 photos");
    record.counts = RunCounts{12, 40, 0, 2, 0};
    EXPECT_EQ(format_status_line(record), "Compressing — 12 / 40 photos · 2 skipped");
}

TEST(StatusLine, APauseAndAWaitForARetryGoBeforeEverythingElse) {
    struct Case {
        const char* name;
        bool paused;
        bool retrying;
        RunPhase phase;
        std::string line;
    };
    // A pause goes before a retry when both hold, and the line is the same for a watch as for
    // sending. The retry's 3.2 s round up to 4.
    const std::vector<Case> cases = {
        {"paused", true, false, RunPhase::Sending, "Paused — 12 / 40 photos · Resume to carry on"},
        {"paused watch", true, false, RunPhase::Watching,
         "Paused — 12 / 40 photos · Resume to carry on"},
        {"paused while retrying", true, true, RunPhase::Sending,
         "Paused — 12 / 40 photos · Resume to carry on"},
        {"retrying", false, true, RunPhase::Sending,
         "Retrying DSC_0012 — attempt 3 of 4 in 4 s · 12 / 40 photos"},
    };
    for (const Case& c : cases) {
        RunFigures record = sample_figures();
        record.phase = c.phase;
        record.counts.done = 12;
        record.counts.total = 40;
        record.bytes_sent = 1048576;
        // The connection is lost in every case, yet no expected line mentions it: a pause or a
        // retry stands in its place, and the bytes sent are left out too.
        record.connection = ConnectionState::Lost;
        record.retry_in_seconds = 3;
        record.paused = c.paused;
        // The photo, the attempt, how many there are and the seconds until it starts, in the order
        // the line shows them.
        if (c.retrying) record.retrying = RetryWait{"DSC_0012", 3, 4, 3.2};
        EXPECT_EQ(format_status_line(record), c.line) << c.name;
    }
}

}  // namespace
}  // namespace lumora

namespace lumora {
namespace {

// The one rule for the window and the terminal alike.
TEST(StatusLine, ShowsWhilePhotosMoveOrTheRunWaits) {
    struct Case {
        RunPhase phase;
        bool lost;
        bool paused;
        bool shown;
    };
    // Checking and Finished show no line by themselves. Checking is repeated with a lost
    // connection and with a pause, each of which is enough to bring the line up.
    const Case cases[] = {
        {RunPhase::Checking, false, false, false}, {RunPhase::Downloading, false, false, true},
        {RunPhase::Sending, false, false, true},   {RunPhase::Watching, false, false, true},
        {RunPhase::Finished, false, false, false}, {RunPhase::Checking, true, false, true},
        {RunPhase::Checking, false, true, true},   {RunPhase::Compressing, false, false, true},
    };
    for (const Case& c : cases) {
        // Starts from empty figures instead of the samples, so no photo needs to be counted for
        // the line to show.
        RunFigures record;
        record.phase = c.phase;
        if (c.lost) record.connection = ConnectionState::Lost;
        record.paused = c.paused;
        // The phase is cast to a number for the failure message, since an enum class has no stream
        // output of its own.
        EXPECT_EQ(shows_status_line(record), c.shown)
            << static_cast<int>(c.phase) << " lost " << c.lost << " paused " << c.paused;
    }
}

}  // namespace
}  // namespace lumora
