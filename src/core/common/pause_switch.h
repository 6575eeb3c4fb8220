#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include "core/common/callbacks.h"

namespace lumora {

// Holds a run between transfers: while paused no new transfer starts, and those under way
// finish. Shared between the caller that flips it and the run's threads.
class PauseSwitch {
  public:
    void pause();
    void resume();
    bool paused() const;
    // Returns at once when not paused; otherwise waits until resumed (true) or until `cancel`
    // answers true (false), asking it every CANCEL_POLL_SECONDS.
    bool wait_while_paused(const CancelFn& cancel) const;

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool paused_ = false;
};

using PauseSwitchPtr = std::shared_ptr<PauseSwitch>;

}  // namespace lumora
