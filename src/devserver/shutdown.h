#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace lumora::devserver {

// The server's "stop now" flag. Every wait inside a request (delays, stalls, the bandwidth cap)
// waits on it, so stopping never hangs on a request that is taking its time on purpose.
class Shutdown {
  public:
    void request() {
        {
            std::lock_guard lock(mutex_);
            requested_ = true;
        }
        changed_.notify_all();
    }

    bool requested() const {
        std::lock_guard lock(mutex_);
        return requested_;
    }

    // Waits until the time has passed (false) or stopping was requested (true).
    template <class Clock, class Duration>
    bool wait_until(std::chrono::time_point<Clock, Duration> deadline) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_until(lock, deadline, [this] { return requested_; });
    }

    template <class Rep, class Period>
    bool wait_for(std::chrono::duration<Rep, Period> duration) const {
        return wait_until(std::chrono::steady_clock::now() + duration);
    }

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool requested_ = false;
};

}  // namespace lumora::devserver
