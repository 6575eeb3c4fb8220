#include "core/upload/event_claim.h"

#include <exception>
#include <utility>

#include "core/upload/session_ledger.h"

namespace lumora {
namespace {

// How often a run waiting for another run's claim looks again.
constexpr double CLAIM_LOOK_SECONDS = 0.5;

// How far the service's list may lag behind its stores: a run that waited for another run takes
// the photos this computer stored from that long before the wait on for the event's, even when
// the list does not show them yet, so that it neither sends them again nor other photos under
// their names. (A run that did not wait trusts the list, so a photo the service lost goes again.)
constexpr std::int64_t LIST_LAG_ALLOWANCE_SECONDS = 600;

}  // namespace

EventClaim::EventClaim(std::filesystem::path folder, std::string event_code, std::string email,
                       std::string holder, Seams seams)
    : folder_(std::move(folder)),
      event_code_(std::move(event_code)),
      email_(std::move(email)),
      holder_(std::move(holder)),
      seams_(std::move(seams)) {}

EventClaim::~EventClaim() = default;

bool EventClaim::take() {
    if (folder_.empty() || claim_ || unusable_) return true;
    bool waited = false;
    for (;;) {
        try {
            claim_ = RunClaim::try_take(folder_, event_code_, email_, holder_);
        } catch (const std::exception& failure) {
            unusable_ = true;
            seams_.notice(
                std::string("This run cannot claim the event, so another run on this computer "
                            "might send the same photos at the same time: ") +
                failure.what());
            return true;
        }
        if (claim_) {
            if (waited) seams_.notice("The other run is done; this run goes on.");
            return true;
        }
        if (!waited) {
            std::string other = RunClaim::holder(folder_, event_code_, email_);
            if (other.empty()) other = "another run";
            waited_since_ = unix_now() - LIST_LAG_ALLOWANCE_SECONDS;
            seams_.notice(
                "Another run on this computer is sending photos to this event for this "
                "photographer: " +
                other + ". This run waits until it is done, then sends what that run did not.");
            waited = true;
        }
        if (seams_.cancelled && seams_.cancelled()) return false;
        seams_.sleep(CLAIM_LOOK_SECONDS);
    }
}

}  // namespace lumora
