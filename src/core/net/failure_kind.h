#pragma once

#include <array>
#include <exception>
#include <string_view>

namespace lumora {

// What a failed exchange means for what comes next, decided once where the failure is raised
// (a libcurl result, an answer's status) and carried with it, so that nothing later has to read
// the message to know whether to try again or to hold the run.
enum class FailureKind {
    // No connection could be made and trying again at once would not help: the connection was
    // refused, the name does not exist. The run holds until the service answers again.
    cannot_reach_server,
    // No connection yet, but one may come in a moment: the connect time-out passed (its TLS
    // handshake included), a name lookup failed for now. Tried again, and the run holds when it
    // still fails.
    cannot_reach_server_for_now,
    // The request's body went out whole but no answer came: the service may have acted on it.
    // Tried again once the caller has checked that it did not.
    answer_lost,
    // May pass when tried again: a time-out or a break during the exchange, a TLS failure, a
    // malformed or empty reply, a busy or failing service, a download that ended early.
    transient,
    // Fails again the same way: a refusal by the service, a refused redirect, an answer too
    // large, a file that cannot be used, a local problem.
    permanent,
    // The user cancelled: never tried again.
    cancelled,
};

// Whether the transfer retry loop tries a failure of this kind again.
bool is_retried(FailureKind kind);

// Whether a failure of this kind means that the service cannot be reached (the run holds).
bool is_lost_connection(FailureKind kind);

// Answer statuses that say "try again later".
inline constexpr std::array<long, 6> RETRYABLE_STATUS = {408, 429, 500, 502, 503, 504};

// Words that mark a message as worth retrying. Only messages that carry no kind are searched for
// them: failures raised outside the HTTP client, and the service's own words in an error answer.
inline constexpr std::array<std::string_view, 9> RETRYABLE_ERROR_MARKERS = {
    "timed out",
    "timeout",
    "connection reset",
    "connection aborted",
    "temporarily unavailable",
    "server disconnected",
    "remote protocol error",
    "ssl",
    "record layer"};

// The kind of a libcurl failure: its CURLcode, the error buffer's detail (which alone tells a
// reply without a status line from a URL of an unknown scheme, and a connection closed in the
// TLS handshake from a handshake that failed), whether a connection was made, and whether a
// failed name lookup may succeed later. A connection that is closed or reset in its TLS
// handshake is a lost connection, as a refused one is: a port that accepts and closes (a captive
// portal, a balancer whose back end is down) is no service.
FailureKind transport_failure_kind(int curl_code, std::string_view detail, bool connected,
                                   bool name_lookup_temporary = false);

// Failures that a service which is away would cause as well: whether the health check fails the
// same way tells whether the service or this one request is at fault.
enum class OutageSign {
    none,
    handshake,  // the TLS handshake failed (one closed in the handshake is a lost connection)
    gateway,    // 502, 503, 504 (or a content network's 52x): a gateway whose back end is down
};
OutageSign transport_outage_sign(int curl_code);
OutageSign answer_outage_sign(long status);

// The kind of an answer with status 400 or above; `message` is the service's message for it
// (format_error). A status outside RETRYABLE_STATUS is transient only when the message carries a
// retry marker (a service that words its own upstream time-out as a 400).
FailureKind answer_failure_kind(long status, std::string_view message);

// The kind of a message that carries none: transient when it holds a retry marker (any case, as a
// plain substring), permanent otherwise.
FailureKind message_failure_kind(std::string_view message);

// The kind of anything an attempt threw: Cancelled, a TransientFailure, a failure that carries
// its kind (TransportError), or by its message.
FailureKind failure_kind_of(const std::exception& failure);

namespace net_detail {
// libcurl results that share a wording and a kind.
bool is_tls_failure(int curl_code);
bool is_malformed_reply(int curl_code);
// CURLE_UNSUPPORTED_PROTOCOL for an answer without a usable status line (not for a URL whose
// scheme is not supported).
bool is_reply_without_status_line(int curl_code, std::string_view detail);
// A TLS handshake that ended because the peer closed or reset the connection.
bool is_closed_in_handshake(int curl_code, std::string_view detail);
}  // namespace net_detail

}  // namespace lumora
