#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/common/callbacks.h"
#include "core/upload/run_claim.h"

namespace lumora {

// One run's claim of its event and photographer (see run_claim.h): taken before a hand-over's
// names are decided, waiting while another run on this computer holds it, and let go once the
// run's photos have ended. An empty claims folder claims nothing.
class EventClaim {
  public:
    struct Seams {
        std::function<void(const std::string& line)> notice;
        CancelFn cancelled;
        SleepFn sleep;
    };
    EventClaim(std::filesystem::path folder, std::string event_code, std::string email,
               std::string holder, Seams seams);
    ~EventClaim();

    // Takes the claim (once), waiting while another run holds it; false when Cancel ended the
    // wait. A claim whose files cannot be made is said once and the run goes on unclaimed.
    bool take();
    // Once after a take() that waited: from when (unix seconds) the other run's stores count,
    // as the service's list may lag behind them.
    std::optional<std::int64_t> take_waited_since() { return std::exchange(waited_since_, {}); }
    void let_go() { claim_.reset(); }

  private:
    std::filesystem::path folder_;
    std::string event_code_;
    std::string email_;
    std::string holder_;
    Seams seams_;
    std::unique_ptr<RunClaim> claim_;
    bool unusable_ = false;
    std::optional<std::int64_t> waited_since_;
};

}  // namespace lumora
