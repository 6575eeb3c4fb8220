/*
 * Drives TaskPool from the taking side: submit() queues callables, next_finished() hands back one
 * result per call and comes back empty once none is left, and cancel_pending() and close() drop
 * what has not started. Tasks report to a StartLog and block on a Gate, so a test can hold the
 * workers at a known point, look at the pool and then let them go. Whatever the tasks capture by
 * reference is declared before the pool, so that it outlives the workers using it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/common/task_pool.h"

namespace lumora {
namespace {

// A gate that tasks wait on until the test opens it; keeps the tests free of timing guesses.
class Gate {
  public:
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        // The predicate covers spurious wake-ups and an open() that came before the wait; once
        // open, the gate lets later waiters straight through.
        changed_.wait(lock, [this] { return open_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// Counts started tasks and lets the test wait until a number of them have started.
class StartLog {
  public:
    void started(int id) {
        {
            std::lock_guard lock(mutex_);
            order_.push_back(id);
        }
        changed_.notify_all();
    }
    // Blocks for good if fewer than count tasks can start, so count must not exceed what the
    // workers can reach.
    void wait_for(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return order_.size() >= count; });
    }
    // Returns a copy made under the lock, so a test can sort or compare it while tasks still
    // append.
    std::vector<int> order() {
        std::lock_guard lock(mutex_);
        return order_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int> order_;
};

TEST(TaskPool, OneWorkerStartsTasksInSubmissionOrder) {
    StartLog log;
    TaskPool<int> pool(1);
    for (int i = 0; i < 20; ++i) {
        // i is captured by value because the loop has moved on by the time the task runs.
        pool.submit([&log, i] {
            log.started(i);
            return i;
        });
    }
    std::vector<int> results;
    while (auto result = pool.next_finished()) results.push_back(*result);
    std::vector<int> expected;
    for (int i = 0; i < 20; ++i) expected.push_back(i);
    EXPECT_EQ(log.order(), expected);
    EXPECT_EQ(results, expected);
}

TEST(TaskPool, ResultsComeInCompletionOrderAndAtMostWorkersRunAtOnce) {
    Gate first_gate;
    StartLog log;
    std::atomic<int> running{0};
    std::atomic<int> peak{0};
    TaskPool<std::string> pool(2);
    // Task "slow" holds its worker until "fast" (started second) has been taken.
    pool.submit([&] {
        log.started(0);
        first_gate.wait();
        return std::string("slow");
    });
    pool.submit([&] {
        log.started(1);
        return std::string("fast");
    });
    for (int i = 2; i < 8; ++i) {
        pool.submit([&, i] {
            // Only tasks 2 to 7 are counted, not "slow" or "fast", so a peak of 1 means that the
            // one free worker ran them singly.
            const int now = ++running;
            int seen = peak.load();
            // A failed exchange reloads seen, so the loop ends when this task has stored its count
            // or another has stored one at least as high.
            while (now > seen && !peak.compare_exchange_weak(seen, now)) {
            }
            log.started(i);
            --running;
            return "t" + std::to_string(i);
        });
    }
    auto first = pool.next_finished();
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, "fast");
    // With one worker held by "slow", the rest run one at a time on the other worker.
    std::vector<std::string> rest;
    // Takes exactly six results: a seventh would have to wait for "slow", whose gate is still
    // shut.
    for (int i = 2; i < 8; ++i) rest.push_back(*pool.next_finished());
    EXPECT_EQ(rest, (std::vector<std::string>{"t2", "t3", "t4", "t5", "t6", "t7"}));
    EXPECT_LE(peak.load(), 1);
    first_gate.open();
    auto last = pool.next_finished();
    ASSERT_TRUE(last);
    EXPECT_EQ(*last, "slow");
    EXPECT_FALSE(pool.next_finished());
}

TEST(TaskPool, CancelPendingDropsUnstartedTasksOnly) {
    Gate gate;
    StartLog log;
    std::atomic<int> ran{0};
    TaskPool<int> pool(3);
    for (int i = 0; i < 10; ++i) {
        pool.submit([&, i] {
            log.started(i);
            gate.wait();
            ++ran;
            return i;
        });
    }
    // All three workers must be inside a task before the cancel, or it could drop one of the tasks
    // counted below.
    log.wait_for(3);
    // Gives a surplus worker time to show itself by starting a fourth task.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(log.order().size(), 3u) << "more tasks running than workers";
    // Must come before the gate opens, or freed workers could pick up tasks 3 to 9.
    pool.cancel_pending();
    gate.open();
    int taken = 0;
    while (pool.next_finished()) ++taken;
    EXPECT_EQ(taken, 3);
    EXPECT_EQ(ran.load(), 3);
    auto started = log.order();
    // Three workers may log their starts in any order.
    std::sort(started.begin(), started.end());
    EXPECT_EQ(started, (std::vector<int>{0, 1, 2}));
}

TEST(TaskPool, CloseWaitsForStartedTasksAndNeverStartsWaitingOnes) {
    Gate gate;
    StartLog log;
    std::atomic<int> finished{0};
    TaskPool<int> pool(2);
    for (int i = 0; i < 6; ++i) {
        pool.submit([&, i] {
            log.started(i);
            gate.wait();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ++finished;
            return i;
        });
    }
    log.wait_for(2);
    // close() blocks this thread, so another one has to open the gate; the delay lets close()
    // begin while both tasks are still held.
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        gate.open();
    });
    pool.close();
    // close() returned only after both started tasks ended; none of the waiting ones ran.
    EXPECT_EQ(finished.load(), 2);
    EXPECT_EQ(log.order().size(), 2u);
    opener.join();
    EXPECT_FALSE(pool.next_finished());
    pool.close();  // a second close is harmless
}

TEST(TaskPool, EmptyPoolHasNoResultsAndZeroWorkersMeansOne) {
    TaskPool<int> pool(0);
    EXPECT_FALSE(pool.next_finished());
    pool.submit([] { return 7; });
    auto result = pool.next_finished();
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, 7);
    EXPECT_FALSE(pool.next_finished());
}

TEST(TaskPool, TaskFailureReachesTheTakerAndOthersGoOn) {
    TaskPool<int> pool(1);
    // The return type is spelled out because a lambda that only throws would deduce void.
    pool.submit([]() -> int { throw std::runtime_error("disk gone"); });
    pool.submit([] { return 2; });
    EXPECT_THROW(
        {
            try {
                pool.next_finished();
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "disk gone");
                // Rethrown so that EXPECT_THROW still sees the exception after its text was
                // checked.
                throw;
            }
        },
        std::runtime_error);
    auto second = pool.next_finished();
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, 2);
}

TEST(TaskPool, DestructorJoinsRunningTasks) {
    std::atomic<bool> done{false};
    StartLog log;
    {
        TaskPool<int> pool(1);
        pool.submit([&] {
            log.started(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            done = true;
            return 0;
        });
        // Without this wait the pool could be destroyed before the task had started, and the test
        // would no longer be about a running one.
        log.wait_for(1);
    }
    EXPECT_TRUE(done.load());
}

}  // namespace
}  // namespace lumora
