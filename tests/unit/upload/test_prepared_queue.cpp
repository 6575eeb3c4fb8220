// The prepared queue's room: a photo starts preparing only when a slot is free and its bytes fit
// in the budget beside the bytes held; a photo larger than the whole budget goes alone.

#include <gtest/gtest.h>

#include <cstdint>
#include <future>
#include <thread>
#include <vector>

#include "core/upload/prepared_queue.h"

namespace lumora {
namespace {

constexpr std::uint64_t BUDGET = 100;

// Reserves on a thread of its own and tells whether the reservation had to wait for room: the
// queue says so before it waits, so no timing is guessed. A reservation that waits is ended by
// closing the queue (then it fails).
class Reservation {
  public:
    Reservation(PreparedQueue& queue, std::uint64_t bytes)
        : thread_([this, &queue, bytes] {
              bool waited = false;
              const bool got = queue.reserve(bytes, [this, &waited] {
                  waited = true;
                  waited_.set_value(true);
              });
              if (!waited) waited_.set_value(false);
              got_.set_value(got);
          }) {}
    ~Reservation() { thread_.join(); }

    bool waited() { return waited_future_.get(); }
    bool got() { return got_future_.get(); }

  private:
    std::promise<bool> waited_;
    std::future<bool> waited_future_ = waited_.get_future();
    std::promise<bool> got_;
    std::future<bool> got_future_ = got_.get_future();
    std::thread thread_;
};

TEST(PreparedQueueRoom, StartsWhenASlotAndTheBytesAreFree) {
    struct Case {
        const char* what;
        std::size_t capacity;
        std::vector<std::uint64_t> held;  // reservations already made
        std::uint64_t bytes;
        bool waits;
    };
    const Case cases[] = {
        {"fits beside what is held", 10, {40}, 60, false},
        {"over the budget beside what is held", 10, {40}, 61, true},
        {"larger than the budget with nothing held", 10, {}, 500, false},
        {"larger than the budget beside a small photo", 10, {1}, 500, true},
        {"a photo sent as stored holds no bytes", 10, {BUDGET}, 0, false},
        {"every slot taken though the bytes fit", 2, {1, 1}, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PreparedQueue queue(c.capacity, BUDGET);
        for (std::uint64_t bytes : c.held) ASSERT_TRUE(queue.reserve(bytes));
        Reservation reservation(queue, c.bytes);
        EXPECT_EQ(reservation.waited(), c.waits);
        if (c.waits) queue.close();
        EXPECT_EQ(reservation.got(), !c.waits);
    }
}

TEST(PreparedQueueRoom, APreparedPhotoHoldsOnlyItsBodyUntilReleased) {
    PreparedQueue queue(10, BUDGET);
    ASSERT_TRUE(queue.reserve(90));
    {
        // The preparation's bytes are held: a second large photo waits for them.
        Reservation second(queue, 90);
        ASSERT_TRUE(second.waited());
        QueuedPhoto prepared;
        prepared.holding = 10;  // its fitted body
        queue.push(std::move(prepared), 90);
        EXPECT_TRUE(second.got());
    }
    {
        // Body 10 + second 90: full. Sending the first frees its body.
        Reservation third(queue, 5);
        ASSERT_TRUE(third.waited());
        queue.release(10);
        EXPECT_TRUE(third.got());
    }
}

}  // namespace
}  // namespace lumora
