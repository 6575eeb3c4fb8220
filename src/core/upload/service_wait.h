#pragma once

#include <functional>

#include "core/common/callbacks.h"

namespace lumora {

// How long a run holds for a service it cannot reach before the rest of its photos fail.
inline constexpr double SERVICE_WAIT_LIMIT_SECONDS = 600;

// The wait before the next health check, from how long the service has been away: every 2 s for
// the first minute and a half (so that a one-minute outage, a common Wi-Fi reconnect, costs at
// most 2 s more than itself), every 5 s up to three minutes, then 10 and 20 s, and 30 s from
// five minutes on.
double service_retry_delay(double away_seconds);

enum class ServiceWait { Back, GaveUp, Cancelled };

struct ServiceWaitSeams {
    ClockFn clock;
    SleepFn sleep;
    CancelFn cancelled;
    std::function<bool()> service_answers;           // one health check
    std::function<void(double retry_in)> countdown;  // about once a second while waiting
};

// Holds until a health check answers, the limit (counted from lost_at on the clock) has passed,
// or cancellation is requested. Sleeps in slices of at most a second so that cancel is seen.
ServiceWait wait_for_service(const ServiceWaitSeams& seams, double lost_at);

}  // namespace lumora
