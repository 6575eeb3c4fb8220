#pragma once

#include <string>
#include <string_view>

namespace lumora {

// Words a libcurl failure (its CURLcode and the error buffer's detail) as the user's message.
// Each kind of failure that is worth retrying carries its marker: a time-out says "timed out",
// a reset "connection reset", a broken connection "connection aborted", a TLS failure starts
// with "SSL", an empty reply says "server disconnected", a malformed reply "remote protocol
// error", a name lookup that may succeed later "temporarily unavailable". Anything else keeps
// libcurl's own words, so a refused connection carries no marker.
std::string transport_failure_text(int curl_code, std::string_view detail,
                                   bool name_lookup_temporary = false);

}  // namespace lumora
