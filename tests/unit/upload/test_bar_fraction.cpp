#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "core/upload/bar_fraction.h"

namespace lumora {
namespace {

ProgressRecord at(RunPhase phase, long long done, long long total) {
    ProgressRecord record;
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

// A Drive import's records, in the order an import sends them: the bar rises through both
// stages and never goes back, although the upload stage counts from 0 again.
TEST(BarFraction, ADriveImportFillsOneBarInOnePass) {
    const std::vector<ProgressRecord> import = {
        at(RunPhase::Checking, 2, 10),   at(RunPhase::Downloading, 1, 8),
        at(RunPhase::Downloading, 8, 8), at(RunPhase::Checking, 0, 7),
        at(RunPhase::Sending, 0, 7),     at(RunPhase::Sending, 7, 7),
        at(RunPhase::Finished, 7, 7),
    };
    const std::vector<std::optional<double>> expected = {std::nullopt, 1.0 / 16, 0.5, std::nullopt,
                                                         0.5,          1.0,      1.0};
    double shown = 0;
    for (std::size_t i = 0; i < import.size(); ++i) {
        const std::optional<double> fraction = bar_fraction(import[i], true);
        EXPECT_EQ(fraction, expected[i]) << "record " << i;
        if (fraction) {
            EXPECT_GE(*fraction, shown) << "record " << i;
            shown = *fraction;
        }
    }
}

TEST(BarFraction, CountsBeyondTheTotalFillTheStage) {
    EXPECT_EQ(bar_fraction(at(RunPhase::Sending, 15, 12), false), 1.0);
    EXPECT_EQ(bar_fraction(at(RunPhase::Downloading, 15, 12), true), 0.5);
}

}  // namespace
}  // namespace lumora
