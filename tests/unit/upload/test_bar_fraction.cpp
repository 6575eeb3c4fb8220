#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "core/upload/bar_fraction.h"

namespace lumora {
namespace {

RunFigures at(RunPhase phase, long long done, long long total) {
    RunFigures record;
    record.phase = phase;
    record.counts.done = done;
    record.counts.total = total;
    return record;
}

TEST(BarFraction, OneStageCountsDonePhotosSkippedIncluded) {
    EXPECT_EQ(bar_fraction(at(RunPhase::Checking, 3, 12), false), 0.25);  // 3 skipped
    EXPECT_EQ(bar_fraction(at(RunPhase::Sending, 9, 12), false), 0.75);
    EXPECT_EQ(bar_fraction(at(RunPhase::Finished, 12, 12), false), 1.0);
    EXPECT_EQ(bar_fraction(at(RunPhase::Checking, 0, 0), false), std::nullopt);
}

RunFigures drive_at(RunPhase phase, long long downloaded, long long done, long long total) {
    RunFigures record = at(phase, done, total);
    record.downloads = {downloaded, 8, 0, 0, 0};
    return record;
}

// A Drive import's records, in the order an import sends them: its downloads fill the first half
// of the bar and its uploads, which start while later photos still download, the second; the bar
// never goes back.
TEST(BarFraction, ADriveImportFillsOneBarInOnePass) {
    const std::vector<RunFigures> import = {
        at(RunPhase::Checking, 2, 10),         drive_at(RunPhase::Downloading, 1, 0, 0),
        drive_at(RunPhase::Checking, 4, 0, 7), drive_at(RunPhase::Sending, 6, 2, 7),
        drive_at(RunPhase::Sending, 8, 7, 7),  drive_at(RunPhase::Finished, 8, 7, 7),
    };
    const std::vector<std::optional<double>> expected = {std::nullopt,       1.0 / 16, 0.25,
                                                         6.0 / 16 + 1.0 / 7, 1.0,      1.0};
    double shown = 0;
    for (std::size_t i = 0; i < import.size(); ++i) {
        const std::optional<double> fraction = bar_fraction(import[i], true);
        ASSERT_EQ(fraction.has_value(), expected[i].has_value()) << "record " << i;
        if (!fraction) continue;
        EXPECT_DOUBLE_EQ(*fraction, *expected[i]) << "record " << i;
        EXPECT_GE(*fraction, shown) << "record " << i;
        shown = *fraction;
    }
}

TEST(BarFraction, CountsBeyondTheTotalFillTheStage) {
    EXPECT_EQ(bar_fraction(at(RunPhase::Sending, 15, 12), false), 1.0);
    // Each half is capped by itself: 15 of 8 downloads stop at 0.5 and do not spill into the
    // upload half.
    EXPECT_EQ(bar_fraction(drive_at(RunPhase::Downloading, 15, 0, 0), true), 0.5);
}

}  // namespace
}  // namespace lumora
