/*
 * Lets many threads share one wait for an unreachable service. The first caller of ride_out sets
 * holding_ and runs hold with the mutex released; later callers sleep on ended_ until that hold is
 * over and return the outcome left in last_. The epoch a caller read before its request tells an
 * outage that is already over from a current one. run_wait_seams builds the clock, sleep, cancel
 * and health check functions the wait runs on.
 */
#include "core/upload/service_hold.h"
#include "core/upload/upload_service.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

#include "core/net/service.h"
#include "core/upload/run_reporter.h"
#include "core/upload/upload_run.h"

namespace lumora {
namespace {

// How often a waiter looks at the cancel check while another thread holds.
constexpr auto CANCEL_POLL = std::chrono::milliseconds(250);

}  // namespace

ServiceHold::ServiceHold(ServiceWaitSeams seams) : seams_(std::move(seams)) {}

std::uint64_t ServiceHold::epoch() const {
    std::lock_guard lock(mutex_);
    return epoch_;
}

long long ServiceHold::times() const {
    std::lock_guard lock(mutex_);
    return times_;
}

double ServiceHold::seconds() const {
    std::lock_guard lock(mutex_);
    return seconds_;
}

ServiceWait ServiceHold::ride_out(RunReporter& reporter, const std::string& error,
                                  std::uint64_t epoch) {
    {
        std::unique_lock lock(mutex_);
        if (gave_up_) return ServiceWait::GaveUp;
        // A request begun at epoch 3 that fails when epoch_ is 4 overlapped a hold that has since
        // ended, so it may go again at once. If another hold is running by now, the caller joins
        // that one below.
        if (epoch_ != epoch && !holding_) return ServiceWait::Back;
        if (holding_) {
            const std::uint64_t waiting_for = epoch_;
            // The epoch is compared as well because a new hold may set holding_ again before this
            // thread wakes; on holding_ alone it would sleep through that one too.
            while (holding_ && epoch_ == waiting_for) {
                if (seams_.cancelled()) return ServiceWait::Cancelled;
                ended_.wait_for(lock, CANCEL_POLL);
            }
            return last_;
        }
        if (seams_.cancelled()) return ServiceWait::Cancelled;
        holding_ = true;
    }
    // Runs unlocked, since hold locks mutex_ itself to add its time and the waiting threads need
    // it to look at the cancel check.
    const ServiceWait outcome = hold(reporter, error);
    {
        std::lock_guard lock(mutex_);
        holding_ = false;
        last_ = outcome;
        ++epoch_;
        if (outcome == ServiceWait::GaveUp) gave_up_ = true;
    }
    ended_.notify_all();
    return outcome;
}

ServiceWait ServiceHold::hold(RunReporter& reporter, const std::string& error) {
    reporter.set_connection(ConnectionState::Lost);
    reporter.report(progress::ConnectionLost{error});

    ServiceWaitSeams seams = seams_;
    // This captures the caller's reporter by reference, so it goes into a local copy that ends
    // with the call, not into seams_.
    seams.countdown = [&reporter](double retry_in) {
        reporter.set_connection(ConnectionState::Lost, retry_in);
        reporter.status();
    };
    const double lost_at = seams.clock();
    const ServiceWait outcome = wait_for_service(seams, lost_at);
    {
        std::lock_guard lock(mutex_);
        ++times_;
        seconds_ += std::max(0.0, seams.clock() - lost_at);
    }
    reporter.set_connection(ConnectionState::Connected);
    if (outcome == ServiceWait::Back) reporter.report(progress::ConnectionBack{});
    return outcome;
}

ServiceWaitSeams run_wait_seams(const UploadRunRequest& request) {
    ServiceWaitSeams seams;
    seams.clock = request.clock ? request.clock : ClockFn(steady_seconds);
    seams.sleep = request.sleep ? request.sleep : SleepFn(real_sleep);
    seams.cancelled = [cancel = request.cancel_check] { return cancel && cancel(); };
    if (request.service) {
        seams.service_answers = [service = request.service] { return service->answers(); };
        return seams;
    }
    seams.service_answers = [settings = request.settings] {
        try {
            check_api_health(settings);
            return true;
        } catch (const std::exception&) {
            // A failed health check arrives as an exception; turned into false, it lets the wait
            // go on to its next try.
            return false;
        }
    };
    return seams;
}

}  // namespace lumora
