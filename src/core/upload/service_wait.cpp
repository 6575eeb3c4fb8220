/*
 * Holds a run while its service is away: sleeps out a delay that grows with the outage, makes one
 * health check, and repeats until an answer, the limit or a cancel ends it.
 */
#include "core/upload/service_wait.h"

#include <algorithm>

namespace lumora {
namespace {

constexpr double LONGEST_RETRY_DELAY = 30;
constexpr double SLICE_SECONDS = 1;

}  // namespace

double service_retry_delay(double away_seconds) {
    if (away_seconds < 90) return 2;
    if (away_seconds < 180) return 5;
    if (away_seconds < 240) return 10;
    if (away_seconds < 300) return 20;
    return LONGEST_RETRY_DELAY;
}

ServiceWait wait_for_service(const ServiceWaitSeams& seams, double lost_at) {
    for (;;) {
        const double now = seams.clock();
        const double due = now + service_retry_delay(now - lost_at);
        for (double now = seams.clock(); now < due; now = seams.clock()) {
            if (seams.cancelled()) return ServiceWait::Cancelled;
            if (seams.countdown) seams.countdown(due - now);
            seams.sleep(std::min(SLICE_SECONDS, due - now));
        }
        if (seams.cancelled()) return ServiceWait::Cancelled;
        if (seams.service_answers()) return ServiceWait::Back;
        // Tested only after a failed check, so the hold can outlast the limit: a check failing at
        // 590 s is followed by one at about 620 s.
        if (seams.clock() - lost_at >= SERVICE_WAIT_LIMIT_SECONDS) return ServiceWait::GaveUp;
    }
}

}  // namespace lumora
