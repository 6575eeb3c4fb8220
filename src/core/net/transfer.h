#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/callbacks.h"
#include "core/net/connection_shelf.h"
#include "core/net/http.h"
#include "core/startup/config.h"

namespace lumora {

// The calling thread's transfer connection for exactly this time-out (replaced when it differs,
// closed when the thread ends). Its next requests stop when `cancel` answers true.
HttpConnection& client(double timeout_seconds, CancelFn cancel = {});

// The options of a transfer with this time-out.
HttpOptions transfer_options(double timeout_seconds);

// One transfer's connection: taken from the run's shelf, with the transfer's options, and put
// back when this ends; without a shelf, the thread's own (client()).
class TransferConnection {
  public:
    TransferConnection(ConnectionShelf* shelf, double timeout_seconds, CancelFn cancel = {});

    HttpConnection& operator*() { return shelved_ ? **shelved_ : *own_; }

  private:
    std::optional<ShelvedConnection> shelved_;
    HttpConnection* own_ = nullptr;
};

// How many connections this thread has created so far (tests count reuse with it).
int transfer_connections_created_on_this_thread();

// Size-scaled time-out in seconds: between 180 and 900.
double timeout_for_size(long long byte_count, const Settings& settings);

// Runs attempts 0..max(0, upload_retries) around `attempt`, which does the whole attempt
// (read, prepare, send) and returns the answer. Status below 400 ends the loop with that answer.
// Status 400 or above fails the attempt with format_error(answer), of the answer's kind
// (answer_failure_kind); anything thrown fails it with the exception's message, of its kind
// (failure_kind_of). Failures of a kind that is retried wait min(20, 2 * 2^k) s through `sleep`
// before attempt k + 1; Cancelled ends the loop at once.
// When no attempt succeeds, throws Failure with the last attempt's error text; a TransportError
// of the same kind when the last attempt got no answer.
// `cancel` is asked before every attempt and during the back-off waits (slept in slices of
// CANCEL_POLL_SECONDS); when it answers true the loop throws Cancelled.
// Told, during a back-off wait, which attempt comes next (counted from 1), of how many in all,
// and the seconds until it; with a cancel check, again before every slice of the wait; and with
// 0 s once the wait is over and the attempt goes.
using RetryWaitFn = std::function<void(int attempt, int attempts, double seconds)>;

// Asked when an attempt failed in a way that a service which is away causes too (a TLS handshake
// that failed, a gateway's 502, 503 or 504; OutageSign), and when the last attempt failed in a
// way that is retried: true when the service seems away (its health check fails so too). The loop
// then ends at once with a TransportError of kind cannot_reach_server and the attempt's message,
// so that the run holds instead of the photo spending its attempts or failing. Empty: such
// failures are retried and fail as any other.
using ServiceAwayFn = std::function<bool()>;

HttpResponse run_transfer_retry_loop(const Settings& settings, const SleepFn& sleep,
                                     const std::function<HttpResponse(int attempt)>& attempt,
                                     const CancelFn& cancel = {}, const RetryWaitFn& waiting = {},
                                     const ServiceAwayFn& service_away = {});

// The check above against the service's own health check.
ServiceAwayFn health_check_away(const Settings& settings, const CancelFn& cancel);

inline constexpr double CANCEL_POLL_SECONDS = 0.25;

// Sleeps `seconds` through `sleep`, in slices when there is a cancel check, and throws Cancelled
// as soon as it answers true.
void sleep_unless_cancelled(const SleepFn& sleep, const CancelFn& cancel, double seconds);

}  // namespace lumora
