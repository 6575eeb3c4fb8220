#include "core/net/http_failure.h"

#include <curl/curl.h>

#include <algorithm>

#include "core/common/ascii_case.h"
#include "core/net/failure_kind.h"

namespace lumora {
namespace {

bool contains(std::string_view text, std::string_view marker) {
    return ascii_lower(text).find(marker) != std::string::npos;
}

// "{lead} ({detail})", or the lead alone when there is no detail.
std::string with_detail(std::string lead, std::string_view detail) {
    if (detail.empty()) return lead;
    return lead + " (" + std::string(detail) + ")";
}

// libcurl's "Failed to connect to HOST port PORT after N ms: REASON" as "couldn't connect to
// HOST:PORT"; any other wording as it is.
std::string connect_detail(std::string_view words) {
    constexpr std::string_view lead = "Failed to connect to ";
    constexpr std::string_view port = " port ";
    if (!words.starts_with(lead)) return std::string(words);
    const std::size_t port_at = words.find(port, lead.size());
    if (port_at == std::string_view::npos) return std::string(words);
    const std::size_t digits = port_at + port.size();
    std::size_t end = digits;
    while (end < words.size() && words[end] >= '0' && words[end] <= '9') ++end;
    if (end == digits) return std::string(words);
    return "couldn't connect to " + std::string(words.substr(lead.size(), port_at - lead.size())) +
           ":" + std::string(words.substr(digits, end - digits));
}

}  // namespace

std::string transport_failure_text(int curl_code, std::string_view detail,
                                   bool name_lookup_temporary) {
    const auto code = static_cast<CURLcode>(curl_code);
    const std::string fallback = curl_easy_strerror(code);
    std::string_view words = detail.empty() ? std::string_view(fallback) : detail;
    while (!words.empty() && words.back() == ' ') words.remove_suffix(1);

    if (code == CURLE_OPERATION_TIMEDOUT) {
        // libcurl words a stall as "Operation too slow", which names no time-out.
        if (contains(words, "timed out")) return std::string(words);
        return with_detail("Request timed out", words);
    }
    if (code == CURLE_RECV_ERROR || code == CURLE_SEND_ERROR) {
        if (contains(words, "connection reset")) return std::string(words);
        if (contains(words, "reset")) return with_detail("connection reset", words);
        // A peer that closed the connection mid-exchange (broken pipe, lost link).
        return with_detail("Connection aborted", words);
    }
    if (code == CURLE_SSL_CACERT_BADFILE) {
        // A local, lasting problem with the trust file: no TLS exchange took place.
        return with_detail("The CA certificate file cannot be used", words);
    }
    if (net_detail::is_closed_in_handshake(code, words)) {
        return with_detail(CANNOT_REACH_SERVICE,
                           "the connection was closed in the TLS handshake: " + std::string(words));
    }
    if (net_detail::is_tls_failure(code)) {
        if (ascii_lower(words).starts_with("ssl")) return std::string(words);
        return "SSL error: " + std::string(words);
    }
    if (code == CURLE_GOT_NOTHING) {
        return with_detail("Server disconnected without sending a reply", words);
    }
    if (net_detail::is_malformed_reply(code)) return with_detail("Remote protocol error", words);
    if (net_detail::is_reply_without_status_line(code, words)) {
        // A reply without a usable status line. A URL with an unsupported scheme, the other
        // case of this code, is a lasting fault and keeps libcurl's words.
        return with_detail("Remote protocol error", words);
    }
    if (code == CURLE_COULDNT_RESOLVE_HOST && name_lookup_temporary) {
        return with_detail("Name lookup temporarily unavailable", words);
    }
    if (code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST) {
        return with_detail(CANNOT_REACH_SERVICE, connect_detail(words));
    }
    return std::string(words);
}

}  // namespace lumora
