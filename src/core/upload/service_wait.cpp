#include "core/upload/service_wait.h"

#include <algorithm>

namespace lumora {
namespace {

constexpr double LONGEST_RETRY_DELAY = 30;
constexpr double SLICE_SECONDS = 1;

}  // namespace

double service_retry_delay(int check) {
    if (check >= 4) return LONGEST_RETRY_DELAY;
    return static_cast<double>(2 << std::max(0, check));
}

ServiceWait wait_for_service(const ServiceWaitSeams& seams, double lost_at) {
    for (int check = 0;; ++check) {
        const double due = seams.clock() + service_retry_delay(check);
        for (double now = seams.clock(); now < due; now = seams.clock()) {
            if (seams.cancelled()) return ServiceWait::Cancelled;
            if (seams.countdown) seams.countdown(due - now);
            seams.sleep(std::min(SLICE_SECONDS, due - now));
        }
        if (seams.cancelled()) return ServiceWait::Cancelled;
        if (seams.service_answers()) return ServiceWait::Back;
        if (seams.clock() - lost_at >= SERVICE_WAIT_LIMIT_SECONDS) return ServiceWait::GaveUp;
    }
}

}  // namespace lumora
