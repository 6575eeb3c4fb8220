#pragma once

#include <string>
#include <string_view>

#include "core/net/http.h"

namespace lumora {

// A redirect that would leave https; the request is not sent there.
inline constexpr const char* REFUSED_REDIRECT_MESSAGE =
    "The server redirected the request to an address without https; it was not followed.";

// How a failure to reach the service at all begins; libcurl's words follow in parentheses.
inline constexpr const char* CANNOT_REACH_SERVICE = "the Lumora service cannot be reached";

// Words a libcurl failure (its CURLcode and the error buffer's detail) as the user's message; its
// kind is decided apart (transport_failure_kind). The words of a failure that is worth retrying
// keep their marker, for the places that see only the message: a time-out says "timed out",
// a reset "connection reset", a broken connection "connection aborted", a TLS failure starts
// with "SSL", an empty reply says "server disconnected", a malformed reply "remote protocol
// error", a name lookup that may succeed later "temporarily unavailable". A refused connection or
// a failed name lookup says in plain words that the service cannot be reached, with libcurl's
// words after it, and carries no marker, as does a connection closed or reset in the TLS
// handshake; anything else keeps libcurl's own words.
std::string transport_failure_text(int curl_code, std::string_view detail,
                                   bool name_lookup_temporary = false);

}  // namespace lumora
