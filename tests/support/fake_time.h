#pragma once

// Time for a test of a run: a clock that only the run's own sleeps move.

#include <functional>
#include <mutex>

#include "core/common/callbacks.h"

namespace lumora::testing {

// A clock that only the run's sleeps move; each sleep may run a hook (stop, restart, cancel).
class FakeTime {
  public:
    ClockFn clock() {
        return [this] {
            std::lock_guard lock(mutex_);
            return now_;
        };
    }
    SleepFn sleep() {
        return [this](double seconds) {
            std::function<void(double)> hook;
            {
                std::lock_guard lock(mutex_);
                now_ += seconds;
                ++sleeps_;
                hook = on_sleep;
            }
            if (hook) hook(seconds);
        };
    }
    double now() const {
        std::lock_guard lock(mutex_);
        return now_;
    }
    int sleeps() const {
        std::lock_guard lock(mutex_);
        return sleeps_;
    }
    std::function<void(double)> on_sleep;

  private:
    mutable std::mutex mutex_;
    double now_ = 1000;
    int sleeps_ = 0;
};

}  // namespace lumora::testing
