#include "core/upload/prepared_queue.h"

#include <utility>

namespace lumora {

PreparedQueue::PreparedQueue(std::size_t capacity) : capacity_(capacity < 1 ? 1 : capacity) {}

bool PreparedQueue::reserve() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return closed_ || held_ < capacity_; });
    if (closed_) return false;
    ++held_;
    return true;
}

void PreparedQueue::push(QueuedPhoto photo) {
    {
        std::lock_guard lock(mutex_);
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

void PreparedQueue::release() {
    {
        std::lock_guard lock(mutex_);
        if (held_ > 0) --held_;
    }
    changed_.notify_all();
}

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
