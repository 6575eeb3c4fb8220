#pragma once

// A run's one hold while the service cannot be reached, shared by everything of the run that
// talks to it (the sending connections, a Drive import's downloads). The first to find the
// service away rides the outage out: it says so, counts down on the status line and asks the
// health check on its schedule. Whoever finds it away meanwhile waits for what that hold finds.
// Once a hold has passed the time limit the run has given up on the service for good.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "core/upload/service_wait.h"

namespace lumora {

class RunReporter;

class ServiceHold {
  public:
    // `seams` without a countdown: the hold counts down on the rider's reporter.
    explicit ServiceHold(ServiceWaitSeams seams);
    ServiceHold(const ServiceHold&) = delete;
    ServiceHold& operator=(const ServiceHold&) = delete;

    // How many holds have ended so far: taken before a request, it tells ride_out whether the
    // service has answered again since the request began.
    std::uint64_t epoch() const;

    // A request begun at `epoch` found the service away with `error`. Back: the service answers
    // again (at once when a hold has ended since the request began). GaveUp: it stayed away past
    // the limit (at once after any hold gave up). Cancelled: the run is cancelled.
    ServiceWait ride_out(RunReporter& reporter, const std::string& error, std::uint64_t epoch);

    // The holds so far and the time they took.
    long long times() const;
    double seconds() const;

  private:
    ServiceWait hold(RunReporter& reporter, const std::string& error);

    ServiceWaitSeams seams_;
    mutable std::mutex mutex_;
    std::condition_variable ended_;
    bool holding_ = false;
    bool gave_up_ = false;
    std::uint64_t epoch_ = 0;
    ServiceWait last_ = ServiceWait::Back;
    long long times_ = 0;
    double seconds_ = 0;
};

// The seams of a run's hold: its clock and sleep, its cancel check, and the service's health
// check under the run's settings.
struct UploadRunRequest;
ServiceWaitSeams run_wait_seams(const UploadRunRequest& request);

}  // namespace lumora
