/*
 * Drives a run's tally through sequences of photo outcomes and checks that its counts stay
 * consistent. Table rows hold steps that are applied one by one to a fresh tally, with the sums
 * checked after each step and the final counts at the end. A second test follows the failures and
 * their reasons into the upload summary.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/upload/run_tally.h"

namespace lumora {
namespace {

// Holds in the middle of a run too, which is why done is only bounded by total here. Each failed
// photo must also have its entry in failures().
void expect_adds_up(const RunTally& tally, const std::string& what) {
    const RunCounts& counts = tally.counts();
    EXPECT_EQ(counts.done, counts.uploaded + counts.skipped + counts.failed) << what;
    EXPECT_LE(counts.done, counts.total) << what;
    EXPECT_EQ(static_cast<long long>(tally.failures().size()), counts.failed) << what;
}

// Whatever order a run's photos end in, what ended is uploaded, skipped or failed, and a run
// whose photos have all ended adds up: total = uploaded + skipped + failed.
TEST(RunTally, CountsAddUpAtEveryStepAndAtTheEnd) {
    using Step = std::function<void(RunTally&)>;
    struct Case {
        const char* what;
        std::vector<Step> steps;
        RunCounts end;  // done, total, uploaded, failed, skipped
    };
    const Step hand_over_4 = [](RunTally& t) { t.hand_over(4); };
    const Step up = [](RunTally& t) { t.uploaded(); };
    const Step fail = [](RunTally& t) { t.failed("a.jpg", "Timed out"); };
    // Three steps do more than count one ending. recount_as_failed moves a photo from uploaded to
    // failed, so 4 and 0 become 3 and 1 while done stays 4. refused adds a photo that was never
    // handed over, raising total from 4 to 5. take_back lowers total from 4 to 3 and leaves done
    // alone.
    const std::vector<Case> cases = {
        {"plain run", {hand_over_4, [](RunTally& t) { t.skip(1); }, up, up, fail}, {4, 4, 2, 1, 1}},
        {"an uploaded photo the list does not show",
         {hand_over_4, up, up, up, up,
          [](RunTally& t) { t.recount_as_failed("b.jpg", "not listed"); }},
         {4, 4, 3, 1, 0}},
        {"a photo refused by its source in between",
         {hand_over_4, up, [](RunTally& t) { t.refused("c.jpg", "same name"); }, up, up, up},
         {5, 5, 4, 1, 0}},
        {"photos that leave the run uncounted",
         {hand_over_4, [](RunTally& t) { t.take_back(1); }, up, fail, fail},
         {3, 3, 1, 2, 0}},
        {"a hand-over of nothing", {[](RunTally& t) { t.hand_over(0); }}, {0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        RunTally tally;
        for (const Step& step : c.steps) {
            step(tally);
            expect_adds_up(tally, c.what);
        }
        const RunCounts& counts = tally.counts();
        EXPECT_TRUE(tally.all_ended()) << c.what;
        EXPECT_EQ(counts.total, counts.uploaded + counts.skipped + counts.failed) << c.what;
        EXPECT_EQ(counts.uploaded, c.end.uploaded) << c.what;
        EXPECT_EQ(counts.failed, c.end.failed) << c.what;
        EXPECT_EQ(counts.skipped, c.end.skipped) << c.what;
        EXPECT_EQ(counts.total, c.end.total) << c.what;
    }
}

TEST(RunTally, FailuresKeepTheirReasonAndFillTheSummary) {
    RunTally tally;
    tally.hand_over(3);
    tally.uploaded();
    tally.failed("a.jpg", "");
    tally.failed("b.jpg", "Timed out");
    // Turns the one uploaded photo into a failure, so the summary ends with 0 uploaded and 3
    // failed out of 3.
    tally.recount_as_failed("c.jpg", "not listed");
    UploadSummary summary;
    tally.fill(summary);
    EXPECT_EQ(summary.total_files, 3);
    EXPECT_EQ(summary.uploaded, 0);
    EXPECT_EQ(summary.failed, 3);
    ASSERT_EQ(summary.failures.size(), 3u);
    // An empty reason is replaced by "Failed", and the entries keep the order in which the
    // failures were reported.
    EXPECT_EQ(summary.failures[0].error, "Failed");
    EXPECT_EQ(summary.failures[1].error, "Timed out");
    EXPECT_EQ(summary.failures[2].filename, "c.jpg");
}

}  // namespace
}  // namespace lumora
