/*
 * Grants bytes in index order: reserve sleeps until its turn and room coincide, and change, close
 * and each grant wake all sleepers to check again under the one mutex.
 */
#include "core/common/ordered_budget.h"

#include <algorithm>

namespace lumora {

bool OrderedBudget::reserve(long long index, std::uint64_t bytes,
                            const std::function<void()>& before_waiting) {
    std::unique_lock lock(mutex_);
    const auto granted = [&] {
        // With a limit of 100 and 80 held, 30 more wait (110 is over), while 150 go once held_ is
        // 0.
        return closed_ || (next_ == index && (held_ == 0 || held_ + bytes <= limit_));
    };
    if (!granted() && before_waiting) {
        lock.unlock();
        before_waiting();
        lock.lock();
    }
    changed_.wait(lock, granted);
    if (closed_) return false;
    held_ += bytes;
    ++next_;
    lock.unlock();
    changed_.notify_all();  // the next item's turn
    return true;
}

void OrderedBudget::change(std::uint64_t from, std::uint64_t to) {
    {
        std::lock_guard lock(mutex_);
        // The min stops the unsigned subtraction from wrapping when `from` exceeds held_.
        held_ = held_ - std::min(held_, from) + to;
    }
    changed_.notify_all();
}

void OrderedBudget::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

std::uint64_t OrderedBudget::held() const {
    std::lock_guard lock(mutex_);
    return held_;
}

}  // namespace lumora
