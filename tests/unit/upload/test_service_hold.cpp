// The run's one hold: whoever finds the service away while it holds waits for that hold instead
// of starting another; a failure from before the service came back starts none; a hold that gave
// up has given up for the rest of the run.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "core/upload/run_reporter.h"
#include "core/upload/service_hold.h"

namespace lumora {
namespace {

struct HoldScript {
    std::mutex mutex;
    double now = 100;
    std::vector<std::string_view> events;  // the names of the events reported
    std::function<bool()> answers = [] { return true; };
    std::function<void()> on_cancel_check;

    RunReporter reporter{[this](const ProgressRecord& record) {
                             std::lock_guard lock(mutex);
                             if (!is_event<progress::Status>(record.event)) {
                                 events.push_back(event_name(record.event));
                             }
                         },
                         [this] { return now; }};

    ServiceWaitSeams seams() {
        ServiceWaitSeams made;
        made.clock = [this] {
            std::lock_guard lock(mutex);
            return now;
        };
        made.sleep = [this](double seconds) {
            std::lock_guard lock(mutex);
            now += seconds;
        };
        made.cancelled = [this] {
            if (on_cancel_check) on_cancel_check();
            return false;
        };
        made.service_answers = [this] { return answers(); };
        return made;
    }
};

TEST(ServiceHold, OneWhoFindsTheServiceAwayDuringAHoldWaitsForItsOutcome) {
    HoldScript script;
    ServiceHold hold(script.seams());
    const std::thread::id rider = std::this_thread::get_id();
    std::mutex mutex;
    std::condition_variable seen;
    bool other_waits = false;
    std::thread other;
    // The other thread's cancel checks show that it waits; only then does the service answer.
    script.on_cancel_check = [&] {
        if (std::this_thread::get_id() == rider) return;
        std::lock_guard lock(mutex);
        other_waits = true;
        seen.notify_all();
    };
    ServiceWait others = ServiceWait::Cancelled;
    script.answers = [&] {
        if (!other.joinable()) {
            other = std::thread(
                [&] { others = hold.ride_out(script.reporter, "refused", hold.epoch()); });
        }
        std::unique_lock lock(mutex);
        seen.wait(lock, [&] { return other_waits; });
        return true;
    };

    EXPECT_EQ(hold.ride_out(script.reporter, "refused", hold.epoch()), ServiceWait::Back);
    other.join();

    EXPECT_EQ(others, ServiceWait::Back);
    EXPECT_EQ(hold.times(), 1);
    EXPECT_EQ(hold.seconds(), 2);
    EXPECT_EQ(script.events, (std::vector<std::string_view>{"connection_lost", "connection_back"}));
}

TEST(ServiceHold, AFailureFromBeforeTheServiceCameBackStartsNoHold) {
    HoldScript script;
    ServiceHold hold(script.seams());
    const std::uint64_t before = hold.epoch();
    EXPECT_EQ(hold.ride_out(script.reporter, "refused", before), ServiceWait::Back);
    EXPECT_EQ(hold.ride_out(script.reporter, "refused", before), ServiceWait::Back);
    EXPECT_EQ(hold.times(), 1);
    // A new outage, found by a request begun since, holds again.
    EXPECT_EQ(hold.ride_out(script.reporter, "refused", hold.epoch()), ServiceWait::Back);
    EXPECT_EQ(hold.times(), 2);
}

TEST(ServiceHold, AfterTheLimitEveryLaterOutageGivesUpAtOnce) {
    HoldScript script;
    script.answers = [] { return false; };
    ServiceHold hold(script.seams());
    EXPECT_EQ(hold.ride_out(script.reporter, "refused", hold.epoch()), ServiceWait::GaveUp);
    const double given_up_at = script.now;
    EXPECT_GE(hold.seconds(), SERVICE_WAIT_LIMIT_SECONDS);
    EXPECT_EQ(hold.ride_out(script.reporter, "refused", hold.epoch()), ServiceWait::GaveUp);
    EXPECT_EQ(script.now, given_up_at);
    EXPECT_EQ(hold.times(), 1);
    EXPECT_EQ(script.events, std::vector<std::string_view>{"connection_lost"});
}

}  // namespace
}  // namespace lumora
