#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <thread>

#include "core/common/in_order_work.h"
#include "core/common/ordered_budget.h"

namespace lumora {
namespace {

// What the workers did, for the taker to wait on: items started, waits for room or work.
class WorkLog {
  public:
    void started(long long item) {
        change([&] { started_.insert(item); });
    }
    void waited() {
        change([&] { ++waits_; });
    }
    void wait_until(std::size_t started, int waits) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return started_.size() >= started && waits_ >= waits; });
    }
    std::set<long long> started() {
        std::lock_guard lock(mutex_);
        return started_;
    }

  private:
    template <typename Change>
    void change(Change&& apply) {
        {
            std::lock_guard lock(mutex_);
            apply();
        }
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<long long> started_;
    int waits_ = 0;
};

// The bytes of the items started and not yet handed to the taker, as the test counts them: an
// item counts as taken from the moment its take is asked for, so this never exceeds what the
// work itself holds (for a moment it may count an item taken before it started: below zero).
class HeldBytes {
  public:
    void add(long long bytes) {
        std::lock_guard lock(mutex_);
        held_ += bytes;
        most_ = std::max(most_, held_);
    }
    void remove(long long bytes) {
        std::lock_guard lock(mutex_);
        held_ -= bytes;
    }
    long long most() {
        std::lock_guard lock(mutex_);
        return most_;
    }

  private:
    std::mutex mutex_;
    long long held_ = 0;
    long long most_ = 0;
};

constexpr long long PHOTO = 40;
constexpr std::uint64_t BUDGET = 100;  // two photos fit, a third does not

ItemBytes<long long> photos_of_40(WorkLog& log) {
    ItemBytes<long long> bytes;
    bytes.budget = BUDGET;
    bytes.while_prepared = [](long long) { return std::uint64_t{PHOTO}; };
    bytes.once_prepared = [](const long long&) { return std::uint64_t{PHOTO}; };
    bytes.before_waiting = [&log] { log.waited(); };
    return bytes;
}

TEST(InOrderWork, ASlowTakerHoldsTheWorkersWithinTheBudget) {
    WorkLog log;
    HeldBytes held;
    constexpr long long COUNT = 8;
    InOrderWork<long long> work(
        COUNT, 4, 5,
        [&](long long item) {
            held.add(PHOTO);
            log.started(item);
            return item;
        },
        photos_of_40(log));

    held.remove(PHOTO);  // item 0 is asked for
    EXPECT_EQ(work.take(0), 0);
    // Items 1 and 2 fit once item 0 is taken; item 3 waits for room, 4 and 5 for their turn.
    log.wait_until(3, 3);
    EXPECT_EQ(log.started(), (std::set<long long>{0, 1, 2}));

    for (long long item = 1; item < COUNT; ++item) {
        held.remove(PHOTO);
        EXPECT_EQ(work.take(item), item);
    }
    EXPECT_EQ(log.started().size(), static_cast<std::size_t>(COUNT));
    EXPECT_EQ(held.most(), 2 * PHOTO);  // two under way at once, never three
}

TEST(InOrderWork, EndingWhileAWorkerWaitsForRoomLetsItGo) {
    WorkLog log;
    {
        InOrderWork<long long> work(
            6, 3, 4,
            [&](long long item) {
                log.started(item);
                return item;
            },
            photos_of_40(log));
        EXPECT_EQ(work.take(0), 0);
        log.wait_until(3, 1);  // items 1 and 2 hold the budget; item 3 waits
    }
    EXPECT_EQ(log.started(), (std::set<long long>{0, 1, 2}));
}

TEST(InOrderWork, WithoutABudgetEveryWorkerGoesAhead) {
    WorkLog log;
    InOrderWork<long long> work(4, 4, 4, [&](long long item) {
        log.started(item);
        return item * 10;
    });
    EXPECT_EQ(work.take(0), 0);
    log.wait_until(4, 0);
    for (long long item = 1; item < 4; ++item) EXPECT_EQ(work.take(item), item * 10);
}

// A reservation on its own thread, to see whether it waits.
class Reservation {
  public:
    Reservation(OrderedBudget& budget, long long index, std::uint64_t bytes)
        : thread_([this, &budget, index, bytes] {
              granted_ = budget.reserve(index, bytes, [this] { log_.waited(); });
              log_.started(index);
          }) {}
    ~Reservation() { thread_.join(); }
    void wait_until_waiting() { log_.wait_until(0, 1); }
    bool granted() {
        log_.wait_until(1, 0);
        return granted_;
    }

  private:
    WorkLog log_;
    bool granted_ = false;
    std::thread thread_;
};

TEST(OrderedBudget, GrantsInTheItemsOrderAndALargeItemAlone) {
    OrderedBudget budget(BUDGET);
    Reservation second(budget, 1, 10);  // room enough, but item 0 comes first
    second.wait_until_waiting();
    EXPECT_EQ(budget.held(), 0U);
    EXPECT_TRUE(budget.reserve(0, 150));  // larger than the budget: goes once nothing is held
    EXPECT_EQ(budget.held(), 150U);       // item 1 now waits for room
    budget.release(150);
    EXPECT_TRUE(second.granted());
    EXPECT_EQ(budget.held(), 10U);
}

TEST(OrderedBudget, ClosingEndsTheWaits) {
    OrderedBudget budget(BUDGET);
    EXPECT_TRUE(budget.reserve(0, 90));
    Reservation waiting(budget, 1, 20);
    waiting.wait_until_waiting();
    budget.close();
    EXPECT_FALSE(waiting.granted());
}

}  // namespace
}  // namespace lumora
