/*
 * Sorts failed requests into kinds that tell the caller whether to retry and whether the
 * connection was lost. A curl code goes through transport_failure_kind, an HTTP status with its
 * message through answer_failure_kind, and a caught exception through failure_kind_of. Where a
 * code or status does not settle the matter, words in the error text do, compared in lower case.
 * The outage signs are a separate reading of the same codes and statuses, and do not affect the
 * kind.
 */
#include "core/net/failure_kind.h"

#include <curl/curl.h>

#include <algorithm>
#include <string>

#include "core/common/ascii_case.h"
#include "core/common/errors.h"
#include "core/net/http.h"

namespace lumora {

// The switch names each kind without a default, so that a compiler can warn when a new kind is not
// placed here.
bool is_retried(FailureKind kind) {
    switch (kind) {
        case FailureKind::cannot_reach_server_for_now:
        case FailureKind::answer_lost:
        case FailureKind::transient:
            return true;
        case FailureKind::cannot_reach_server:
        case FailureKind::permanent:
        case FailureKind::cancelled:
            return false;
    }
    return false;
}

// Not the opposite of is_retried: cannot_reach_server_for_now is both lost and retried, while
// cannot_reach_server is lost and not retried.
bool is_lost_connection(FailureKind kind) {
    return kind == FailureKind::cannot_reach_server ||
           kind == FailureKind::cannot_reach_server_for_now;
}

namespace net_detail {

bool is_tls_failure(int curl_code) {
    switch (static_cast<CURLcode>(curl_code)) {
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_USE_SSL_FAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CLIENTCERT:
            return true;
        default:
            return false;
    }
}

bool is_malformed_reply(int curl_code) {
    switch (static_cast<CURLcode>(curl_code)) {
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_PARTIAL_FILE:
        case CURLE_BAD_CONTENT_ENCODING:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_HTTP3:
            return true;
        default:
            return false;
    }
}

bool is_reply_without_status_line(int curl_code, std::string_view detail) {
    // curl gives this code for an unusable URL scheme as well, so the detail text must show that a
    // reply was the cause.
    if (curl_code != CURLE_UNSUPPORTED_PROTOCOL) return false;
    const std::string lowered = ascii_lower(detail);
    return lowered.find("http/0.9") != std::string::npos ||
           lowered.find("in response") != std::string::npos;
}

bool is_closed_in_handshake(int curl_code, std::string_view detail) {
    // This code covers many handshake failures; only the detail tells a dropped connection from a
    // refused certificate or protocol.
    if (curl_code != CURLE_SSL_CONNECT_ERROR) return false;
    // OpenSSL's words for a peer that went away mid-handshake, as against an alert it sent or a
    // protocol it does not speak.
    constexpr std::array<std::string_view, 6> CLOSED_MARKERS = {
        "ssl_error_syscall", "unexpected eof",     "connection reset",
        "broken pipe",       "connection refused", "connection aborted"};
    // The markers are written in lower case, so the detail is lowered to match them.
    const std::string lowered = ascii_lower(detail);
    return std::any_of(CLOSED_MARKERS.begin(), CLOSED_MARKERS.end(), [&](std::string_view marker) {
        return lowered.find(marker) != std::string::npos;
    });
}

}  // namespace net_detail

OutageSign transport_outage_sign(int curl_code) {
    // Every TLS failure but a trust file that cannot be read happens in the handshake.
    const bool in_handshake = net_detail::is_tls_failure(curl_code) &&
                              static_cast<CURLcode>(curl_code) != CURLE_SSL_SHUTDOWN_FAILED;
    return in_handshake ? OutageSign::handshake : OutageSign::none;
}

OutageSign answer_outage_sign(long status) {
    // 52x: a content network's words for an origin that is down or cannot be reached.
    const bool gateway =
        status == 502 || status == 503 || status == 504 || (status >= 520 && status <= 527);
    // A plain 500 gives no sign, since the origin itself may have answered; 502 or 522 does.
    return gateway ? OutageSign::gateway : OutageSign::none;
}

FailureKind transport_failure_kind(int curl_code, std::string_view detail, bool connected,
                                   bool name_lookup_temporary) {
    // Must come before the switch and the TLS test below: the same curl code would otherwise end
    // as transient instead of a server that cannot be reached.
    if (net_detail::is_closed_in_handshake(curl_code, detail)) {
        return FailureKind::cannot_reach_server;
    }
    switch (static_cast<CURLcode>(curl_code)) {
        case CURLE_COULDNT_RESOLVE_HOST:
            // The caller says whether the lookup failure was temporary; only then is the request
            // retried.
            return name_lookup_temporary ? FailureKind::cannot_reach_server_for_now
                                         : FailureKind::cannot_reach_server;
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
            return FailureKind::cannot_reach_server;
        case CURLE_OPERATION_TIMEDOUT:
            // Before any connection was made, it was the connect time-out.
            return connected ? FailureKind::transient : FailureKind::cannot_reach_server_for_now;
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
            return FailureKind::transient;
        case CURLE_SSL_CACERT_BADFILE:
            // The local trust file cannot be used: no TLS exchange took place.
            return FailureKind::permanent;
        case CURLE_ABORTED_BY_CALLBACK:
            return FailureKind::cancelled;
        default:
            break;
    }
    // Reached only by codes the switch leaves open. Whatever matches none of these tests is
    // permanent, so an unfamiliar curl code is not retried.
    if (net_detail::is_tls_failure(curl_code) || net_detail::is_malformed_reply(curl_code) ||
        net_detail::is_reply_without_status_line(curl_code, detail)) {
        return FailureKind::transient;
    }
    return FailureKind::permanent;
}

FailureKind answer_failure_kind(long status, std::string_view message) {
    // The status decides first; the message is read only when the status is not in the retryable
    // list, so its words can still make the answer transient but never permanent against the
    // status.
    if (std::find(RETRYABLE_STATUS.begin(), RETRYABLE_STATUS.end(), status) !=
        RETRYABLE_STATUS.end()) {
        return FailureKind::transient;
    }
    return message_failure_kind(message);
}

FailureKind message_failure_kind(std::string_view message) {
    const std::string lowered = ascii_lower(message);
    // One marker anywhere in the message is enough; an empty message is permanent as long as no
    // marker is empty.
    const bool marked = std::any_of(
        RETRYABLE_ERROR_MARKERS.begin(), RETRYABLE_ERROR_MARKERS.end(),
        [&](std::string_view marker) { return lowered.find(marker) != std::string::npos; });
    return marked ? FailureKind::transient : FailureKind::permanent;
}

FailureKind failure_kind_of(const std::exception& failure) {
    if (dynamic_cast<const Cancelled*>(&failure) != nullptr) return FailureKind::cancelled;
    if (dynamic_cast<const TransientFailure*>(&failure) != nullptr) return FailureKind::transient;
    // A transport error already carries the kind settled for it, which is more exact than its
    // text.
    if (const auto* transport = dynamic_cast<const TransportError*>(&failure)) {
        return transport->kind();
    }
    // For any other exception the text is all there is to go by.
    return message_failure_kind(failure.what());
}

}  // namespace lumora
