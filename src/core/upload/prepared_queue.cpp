/*
 * Hands prepared photos from producers to takers within a limit on count and bytes. A slot counts
 * from reserve until release; push swaps the reserved bytes for the photo's real holding, while
 * take and put_back leave the totals alone. One mutex guards the state and one condition variable
 * serves both kinds of waiter, so changes wake them all.
 */
#include "core/upload/prepared_queue.h"

#include <algorithm>
#include <utility>

namespace lumora {

PreparedQueue::PreparedQueue(std::size_t capacity, std::uint64_t byte_budget)
    : capacity_(capacity < 1 ? 1 : capacity), byte_budget_(byte_budget) {}

bool PreparedQueue::reserve(std::uint64_t bytes, const std::function<void()>& before_waiting) {
    std::unique_lock lock(mutex_);
    const auto room = [&] {
        // With nothing held, a photo larger than the whole budget is admitted, as it would
        // otherwise wait until close. The min keeps the unsigned difference from wrapping.
        return closed_ ||
               (held_ < capacity_ &&
                (held_ == 0 || bytes <= byte_budget_ - std::min(byte_budget_, held_bytes_)));
    };
    if (!room() && before_waiting) {
        // Unlocked so that the callback may use the queue itself; the wait below tests for room
        // again.
        lock.unlock();
        before_waiting();
        lock.lock();
    }
    changed_.wait(lock, room);
    if (closed_) return false;
    ++held_;
    held_bytes_ += bytes;
    return true;
}

void PreparedQueue::push(QueuedPhoto photo, std::uint64_t reserved) {
    {
        std::lock_guard lock(mutex_);
        held_bytes_ = held_bytes_ - std::min(held_bytes_, reserved) + photo.holding;
        ready_.push_back(std::move(photo));
    }
    changed_.notify_all();
}

void PreparedQueue::put_back(QueuedPhoto photo) {
    {
        std::lock_guard lock(mutex_);
        ready_.push_front(std::move(photo));
    }
    changed_.notify_all();
}

std::optional<PreparedQueue::Taken> PreparedQueue::take() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return closed_ || (gate_open_ && !ready_.empty()); });
    if (closed_) return std::nullopt;
    Taken taken{std::move(ready_.front()), epoch_};
    ready_.pop_front();
    return taken;
}

void PreparedQueue::release(std::uint64_t bytes) {
    {
        std::lock_guard lock(mutex_);
        if (held_ > 0) --held_;
        held_bytes_ -= std::min(held_bytes_, bytes);
    }
    changed_.notify_all();
}

// One caller per epoch closes the gate: after hold(3) succeeds the epoch is 4, so a second hold(3)
// returns false even once the gate is open again.
bool PreparedQueue::hold(unsigned long long epoch) {
    std::lock_guard lock(mutex_);
    if (!gate_open_ || epoch != epoch_ || abandoned_) return false;
    gate_open_ = false;
    ++epoch_;
    return true;
}

void PreparedQueue::open() {
    {
        std::lock_guard lock(mutex_);
        gate_open_ = true;
    }
    changed_.notify_all();
}

void PreparedQueue::abandon(std::string message) {
    {
        std::lock_guard lock(mutex_);
        abandoned_ = std::move(message);
        // An open gate lets waiting takers go on instead of waiting for an open() call.
        gate_open_ = true;
    }
    changed_.notify_all();
}

std::optional<std::string> PreparedQueue::abandoned() const {
    std::lock_guard lock(mutex_);
    return abandoned_;
}

void PreparedQueue::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

}  // namespace lumora
