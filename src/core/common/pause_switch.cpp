/*
 * Keeps a pause flag under a mutex and lets threads wait for it to clear. Resuming wakes every
 * waiter, while a cancellation is noticed only by polling, within about 250 ms plus the callback's
 * own time.
 */
#include "core/common/pause_switch.h"

#include <chrono>

namespace lumora {
namespace {

// How often a paused wait asks whether the run was cancelled.
constexpr std::chrono::milliseconds CANCEL_POLL{250};

}  // namespace

void PauseSwitch::pause() {
    std::lock_guard lock(mutex_);
    paused_ = true;
}

void PauseSwitch::resume() {
    {
        std::lock_guard lock(mutex_);
        paused_ = false;
    }
    changed_.notify_all();
}

bool PauseSwitch::paused() const {
    std::lock_guard lock(mutex_);
    return paused_;
}

bool PauseSwitch::wait_while_paused(const CancelFn& cancel) const {
    std::unique_lock lock(mutex_);
    while (paused_) {
        if (cancel) {
            // The callback runs unlocked, so it cannot hold up pause or resume, and the loop
            // rechecks the flag afterwards.
            lock.unlock();
            const bool stop = cancel();
            lock.lock();
            if (stop) return false;
        }
        changed_.wait_for(lock, CANCEL_POLL, [this] { return !paused_; });
    }
    return true;
}

}  // namespace lumora
