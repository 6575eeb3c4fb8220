// The status records say which photo waits for its answer once the wait is more than a moment.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "core/upload/run_reporter.h"

namespace lumora {
namespace {

TEST(AnswerWaitStatus, ThePhotoWaitingLongestIsShownAfterAMoment) {
    double now = 100;
    std::vector<ProgressRecord> records;
    RunReporter reporter([&](const ProgressRecord& record) { records.push_back(record); },
                         [&] { return now; }, nullptr);
    reporter.sending("a.jpg");
    reporter.sending("b.jpg");
    reporter.answer_waiting("a.jpg", 1);  // a moment: no line yet, no record
    EXPECT_EQ(records.size(), 2u);
    now += 10;
    reporter.answer_waiting("a.jpg", 11);
    reporter.answer_waiting("b.jpg", 6);
    ASSERT_TRUE(records.back().figures.awaiting_answer);
    EXPECT_EQ(records.back().figures.awaiting_answer->file, "a.jpg");
    EXPECT_DOUBLE_EQ(records.back().figures.awaiting_answer->seconds, 11);
    // The same whole second again brings no new record.
    const std::size_t before = records.size();
    reporter.answer_waiting("b.jpg", 6.5);
    EXPECT_EQ(records.size(), before);
    // a's answer came: b is the one waited for.
    reporter.finished("a.jpg", 0, true);
    reporter.status();
    ASSERT_TRUE(records.back().figures.awaiting_answer);
    EXPECT_EQ(records.back().figures.awaiting_answer->file, "b.jpg");
    reporter.answer_waiting("b.jpg", -1);
    EXPECT_FALSE(records.back().figures.awaiting_answer);
}

}  // namespace
}  // namespace lumora
