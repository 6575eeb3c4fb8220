/*
 * Runs the wait for a lost service on a fake clock, so ten minutes of waiting pass at once. The
 * wait reaches the outside through four functions: clock, sleep, cancel and health check. Sleeping
 * is what moves the time, and the check times are noted from the loss at 100.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "core/upload/service_wait.h"

namespace lumora {
namespace {

using ::testing::ElementsAre;

// Drives wait_for_service on a clock that only its sleeps move.
struct WaitScript {
    double now = 100;
    // Counted from 1: the health check with this number is the one that succeeds.
    int answer_on_check = -1;    // -1: never answers
    double cancel_at = -1;       // -1: never cancelled
    std::vector<double> checks;  // when the health check ran, from the loss

    ServiceWait run() {
        ServiceWaitSeams seams;
        seams.clock = [this] { return now; };
        seams.sleep = [this](double seconds) { now += seconds; };
        // Times are measured from the loss at 100, so 9.5 means a clock of 109.5.
        seams.cancelled = [this] { return cancel_at >= 0 && now - 100 >= cancel_at; };
        seams.service_answers = [this] {
            checks.push_back(now - 100);
            return static_cast<int>(checks.size()) == answer_on_check;
        };
        return wait_for_service(seams, now);
    }
};

TEST(ServiceWait, ChecksEveryTwoSecondsForNinetySecondsThenEveryFiveThenBacksOffToThirty) {
    WaitScript script;
    EXPECT_EQ(script.run(), ServiceWait::GaveUp);
    std::vector<double> gaps;
    for (std::size_t i = 1; i < script.checks.size(); ++i) {
        gaps.push_back(script.checks[i] - script.checks[i - 1]);
    }
    // The gap that follows the first check made at or after this many seconds away. If there is
    // none, -1 comes back, which matches no expected gap.
    const auto gap_after = [&](double away) {
        for (std::size_t i = 1; i < script.checks.size(); ++i) {
            if (script.checks[i - 1] >= away) return gaps[i - 1];
        }
        return -1.0;
    };
    EXPECT_EQ(script.checks.front(), 2);
    EXPECT_EQ(gap_after(0), 2);
    EXPECT_EQ(gap_after(58), 2);
    EXPECT_EQ(gap_after(86), 2);
    EXPECT_EQ(gap_after(90), 5);
    EXPECT_EQ(gap_after(175), 5);
    EXPECT_EQ(gap_after(185), 10);
    EXPECT_EQ(gap_after(245), 20);
    EXPECT_EQ(gap_after(310), 30);
}

// However long the outage, the run carries on at most one short wait after the service is back.
TEST(ServiceWait, ReturnIsSeenWithinTheCurrentWait) {
    struct Case {
        double back_at;
        double latest_seen;
    };
    // The latest allowed sight is the return plus the wait in force then: 2 s at 15 and 60, 5 s at
    // 170, 30 s at 400.
    for (const Case c : {Case{15, 17}, Case{60, 62}, Case{170, 175}, Case{400, 430}}) {
        WaitScript script;
        ServiceWaitSeams seams;
        seams.clock = [&] { return script.now; };
        seams.sleep = [&](double seconds) { script.now += seconds; };
        seams.cancelled = [] { return false; };
        seams.service_answers = [&] { return script.now - 100 >= c.back_at; };
        EXPECT_EQ(wait_for_service(seams, script.now), ServiceWait::Back);
        EXPECT_LE(script.now - 100, c.latest_seen) << "back at " << c.back_at;
    }
}

TEST(ServiceWait, GivesUpAfterTenMinutes) {
    WaitScript script;
    EXPECT_EQ(script.run(), ServiceWait::GaveUp);
    ASSERT_FALSE(script.checks.empty());
    // The last check falls at or past the limit and the one before it short of it, so the service
    // gets one final check before the wait gives up.
    EXPECT_GE(script.checks.back(), SERVICE_WAIT_LIMIT_SECONDS);
    EXPECT_LT(script.checks[script.checks.size() - 2], SERVICE_WAIT_LIMIT_SECONDS);
}

TEST(ServiceWait, CancelEndsTheWaitWithinASecond) {
    WaitScript script;
    script.cancel_at = 9.5;
    EXPECT_EQ(script.run(), ServiceWait::Cancelled);
    // The cancel at 9.5 comes before the check due at 10, so cancelling must be looked at before
    // the service is asked again.
    EXPECT_THAT(script.checks, ElementsAre(2, 4, 6, 8));
    EXPECT_LE(script.now - 100, 10.5);
}

}  // namespace
}  // namespace lumora
