/*
 * Runs a transfer's attempts with back-off, and picks the connection and time-out they use.
 * Connections come from a shelf or from a per-thread slot that keeps one connection for one
 * time-out. The retry loop sorts each failure by kind, may ask whether the whole service is away,
 * and otherwise waits in short slices so that a cancel is noticed soon.
 */
#include "core/net/transfer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <memory>

#include "core/common/thread_slot.h"
#include "core/net/service.h"

namespace lumora {
namespace {

constexpr double TRANSFER_CONNECT_TIMEOUT_SECONDS = 30;
constexpr double BYTES_PER_MIB = 1048576.0;
constexpr double MAX_BACKOFF_SECONDS = 20;

// The thread's own connection; its destructor closes it when the thread ends.
struct ThreadTransferConnection {
    std::unique_ptr<HttpConnection> connection;
    double timeout_seconds = 0;
    int created = 0;
};

ThreadTransferConnection& this_thread_connection() {
    return thread_slot<ThreadTransferConnection>();
}

// Gives 2, 4, 8 and 16 s after attempts 0 to 3, then 20 s. The early return also keeps the power
// small however many retries are set.
double backoff_seconds(long long attempt) {
    if (attempt >= 4) return MAX_BACKOFF_SECONDS;  // 2 * 2^4 = 32 is past the cap already
    return std::min(MAX_BACKOFF_SECONDS, 2.0 * std::pow(2.0, static_cast<double>(attempt)));
}

// The attempt after attempt k (counted from 0), counted from 1; and how many there are in all.
int next_attempt(long long k) {
    // The minimum is taken in 64 bits before narrowing, so a huge retry setting shows as INT_MAX
    // instead of wrapping.
    return static_cast<int>(std::min<long long>(k + 2, INT_MAX));
}
int attempts(long long retries) {
    return static_cast<int>(std::min<long long>(retries + 1, INT_MAX));
}

}  // namespace

HttpOptions transfer_options(double timeout_seconds) {
    HttpOptions options;
    options.timeout_seconds = timeout_seconds;
    options.connect_timeout_seconds = TRANSFER_CONNECT_TIMEOUT_SECONDS;
    options.follow_redirects = true;
    return options;
}

TransferConnection::TransferConnection(ConnectionShelf* shelf, double timeout_seconds,
                                       CancelFn cancel) {
    if (shelf == nullptr) {
        // own_ points into this thread's slot. A later client() call on this thread with another
        // time-out destroys that connection, so two such transfers must not overlap.
        own_ = &client(timeout_seconds, std::move(cancel));
        return;
    }
    shelved_.emplace(*shelf, transfer_options(timeout_seconds));
    (**shelved_).set_cancel_check(std::move(cancel));
}

HttpConnection& client(double timeout_seconds, CancelFn cancel) {
    ThreadTransferConnection& slot = this_thread_connection();
    // The time-out is fixed when a connection is created, so only an exactly equal one can be
    // reused. The cancel check belongs to a single transfer and is replaced each time.
    if (slot.connection && slot.timeout_seconds == timeout_seconds) {
        slot.connection->set_cancel_check(std::move(cancel));
        return *slot.connection;
    }
    if (slot.connection) {
        try {
            slot.connection->close();
        } catch (...) {
            // A connection being replaced may fail to close; the transfer goes on regardless.
        }
        // The slot is emptied before the new connection is made: if making it throws, the next
        // call finds no connection and starts afresh.
        slot.connection.reset();
    }
    slot.connection = std::make_unique<HttpConnection>(transfer_options(timeout_seconds));
    slot.connection->set_cancel_check(std::move(cancel));
    slot.timeout_seconds = timeout_seconds;
    ++slot.created;
    return *slot.connection;
}

int transfer_connections_created_on_this_thread() {
    return this_thread_connection().created;
}

// Allows 25 s per MiB: 20 MiB gives 500 s, while 50 MiB gives 1250 s and is cut to 900 s. The
// configured time-out can raise the result but not past 900 s, and sizes below 1 MiB count as 1
// MiB.
double timeout_for_size(long long byte_count, const Settings& settings) {
    const double size_mib = std::max(1.0, static_cast<double>(byte_count) / BYTES_PER_MIB);
    const auto scaled = static_cast<long long>(size_mib * 25.0);
    const long long chosen = std::max({settings.upload_timeout_seconds, scaled, 180LL});
    return static_cast<double>(std::min(900LL, chosen));
}

void sleep_unless_cancelled(const SleepFn& sleep, const CancelFn& cancel, double seconds) {
    if (!cancel) {
        sleep(seconds);
        return;
    }
    // A wait of 2 s becomes eight slices with a check before each; the check after the loop
    // catches a cancel made during the last slice.
    for (double left = seconds; left > 0; left -= CANCEL_POLL_SECONDS) {
        if (cancel()) throw Cancelled();
        sleep(std::min(CANCEL_POLL_SECONDS, left));
    }
    if (cancel()) throw Cancelled();
}

HttpResponse run_transfer_retry_loop(const Settings& settings, const SleepFn& sleep,
                                     const std::function<HttpResponse(int attempt)>& attempt,
                                     const CancelFn& cancel, const RetryWaitFn& waiting,
                                     const ServiceAwayFn& service_away) {
    // A negative setting counts as zero retries, so at least one attempt is made.
    const long long retries = std::max(0LL, settings.upload_retries);
    std::string last_error;
    FailureKind last_kind = FailureKind::permanent;
    // Set when the last attempt got no answer, so that callers can still tell its kind.
    bool last_got_no_answer = false;
    for (long long k = 0; k <= retries; ++k) {
        if (cancel && cancel()) throw Cancelled();
        OutageSign sign = OutageSign::none;
        try {
            HttpResponse answer =
                attempt(static_cast<int>(std::min<long long>(k, std::numeric_limits<int>::max())));
            if (answer.status < 400) return answer;
            last_error = format_error(answer);
            last_kind = answer_failure_kind(answer.status, last_error);
            last_got_no_answer = false;
            sign = answer_outage_sign(answer.status);
        } catch (const std::exception& failure) {
            last_kind = failure_kind_of(failure);
            // Rethrown as it is, so that a cancel keeps its type and is neither retried nor turned
            // into a Failure.
            if (last_kind == FailureKind::cancelled) throw;
            last_error = format_error(failure);
            const auto* transport = dynamic_cast<const TransportError*>(&failure);
            last_got_no_answer = transport != nullptr;
            if (transport) sign = transport->outage_sign();
        } catch (...) {
            last_error = "Unexpected failure";
            last_kind = FailureKind::permanent;
            last_got_no_answer = false;
        }
        if (!is_retried(last_kind)) break;
        // Only a failure that the service's health check does not share is the photo's.
        const bool ask =
            sign != OutageSign::none || (k >= retries && last_kind == FailureKind::transient);
        // An outage sign asks at once, even after attempt 0; with 3 retries, a transient failure
        // without a sign asks only after attempt 3. This stands outside the try block, so whatever
        // service_away throws leaves the loop.
        if (ask && service_away && service_away()) {
            throw TransportError(last_error, FailureKind::cannot_reach_server);
        }
        // No wait follows the last attempt; the loop condition then ends the loop and the error is
        // thrown below.
        if (k >= retries) continue;
        if (!waiting || !cancel) {
            if (waiting) waiting(next_attempt(k), attempts(retries), backoff_seconds(k));
            sleep_unless_cancelled(sleep, cancel, backoff_seconds(k));
        } else {
            // Slept in the slices that look for Cancel, telling the time left before each.
            for (double left = backoff_seconds(k); left > 0; left -= CANCEL_POLL_SECONDS) {
                // After attempt 0 this reports 2, 1.75 and so on down to 0.25 s, then the call
                // after the wait reports 0.
                waiting(next_attempt(k), attempts(retries), left);
                sleep_unless_cancelled(sleep, cancel, std::min(CANCEL_POLL_SECONDS, left));
            }
        }
        // The wait is over: the attempt goes now.
        if (waiting) waiting(next_attempt(k), attempts(retries), 0);
    }
    if (last_got_no_answer) throw TransportError(last_error, last_kind);
    throw Failure(last_error);
}

ServiceAwayFn health_check_away(const Settings& settings, const CancelFn& cancel) {
    // Settings and cancel check are captured by value, so the returned function may outlive the
    // arguments.
    return [settings, cancel] { return health_check_fails_as_outage(settings, cancel); };
}

}  // namespace lumora
