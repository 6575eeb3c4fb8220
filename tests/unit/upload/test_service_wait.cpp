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
    int answer_on_check = -1;    // -1: never answers
    double cancel_at = -1;       // -1: never cancelled
    std::vector<double> checks;  // when the health check ran, from the loss

    ServiceWait run() {
        ServiceWaitSeams seams;
        seams.clock = [this] { return now; };
        seams.sleep = [this](double seconds) { now += seconds; };
        seams.cancelled = [this] { return cancel_at >= 0 && now - 100 >= cancel_at; };
        seams.service_answers = [this] {
            checks.push_back(now - 100);
            return static_cast<int>(checks.size()) == answer_on_check;
        };
        return wait_for_service(seams, now);
    }
};

TEST(ServiceWait, ChecksAfterTwoFourEightSixteenThenEveryThirtySeconds) {
    WaitScript script;
    script.answer_on_check = 7;
    EXPECT_EQ(script.run(), ServiceWait::Back);
    EXPECT_THAT(script.checks, ElementsAre(2, 6, 14, 30, 60, 90, 120));
}

TEST(ServiceWait, GivesUpAfterTenMinutes) {
    WaitScript script;
    EXPECT_EQ(script.run(), ServiceWait::GaveUp);
    ASSERT_FALSE(script.checks.empty());
    EXPECT_GE(script.checks.back(), SERVICE_WAIT_LIMIT_SECONDS);
    EXPECT_LT(script.checks[script.checks.size() - 2], SERVICE_WAIT_LIMIT_SECONDS);
}

TEST(ServiceWait, CancelEndsTheWaitWithinASecond) {
    WaitScript script;
    script.cancel_at = 9.5;
    EXPECT_EQ(script.run(), ServiceWait::Cancelled);
    EXPECT_THAT(script.checks, ElementsAre(2, 6));
    EXPECT_LE(script.now - 100, 10.5);
}

}  // namespace
}  // namespace lumora
