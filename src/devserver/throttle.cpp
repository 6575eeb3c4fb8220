/*
 * Spaces out byte transfers by booking time slots one after another under a lock and sleeping
 * outside it.
 */
#include "devserver/throttle.h"

#include <algorithm>

namespace lumora::devserver {

void Throttle::set_rate(std::uint64_t bytes_per_second) {
    std::lock_guard lock(mutex_);
    rate_ = bytes_per_second;
    next_free_ = std::chrono::steady_clock::now();
}

std::uint64_t Throttle::rate() const {
    std::lock_guard lock(mutex_);
    return rate_;
}

bool Throttle::take(std::size_t bytes) {
    std::chrono::steady_clock::time_point slot_end;
    {
        std::lock_guard lock(mutex_);
        // A rate of 0 means no cap.
        if (rate_ == 0) return !shutdown_.requested();
        auto now = std::chrono::steady_clock::now();
        // At 16384 bytes per second, two chunks of 16384 booked together end after one and two
        // seconds.
        auto start = std::max(now, next_free_);
        auto length = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(static_cast<double>(bytes) / static_cast<double>(rate_)));
        next_free_ = slot_end = start + length;
    }
    return !shutdown_.wait_until(slot_end);
}

}  // namespace lumora::devserver
