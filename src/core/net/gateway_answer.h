#pragma once

#include <string>

#include "core/net/http.h"

namespace lumora {

// An error answer that a gateway in front of the service gives when it lost its way to it: a bad
// gateway, a service unavailable for now, a time-out (and the 52x of some content networks).
// After an upload's body went out whole such an answer says nothing of the photo: the service
// may have stored it before the gateway gave up.
bool is_gateway_failure(long status);

// Whether an answer's body is a web page (a gateway's own error page) rather than the service's.
bool is_web_page(const HttpResponse& answer);

// "HTTP 504 (Gateway Timeout)": an answer named by its status, for a body not fit to show.
std::string status_words(long status);

}  // namespace lumora
