#pragma once

#include <httplib.h>

#include "devserver/context.h"

namespace lumora::devserver {

// The six API endpoints, each behind the fault book and the request log, plus the answers for
// unknown paths, malformed requests and handler failures (always JSON with a "detail").
void add_api_endpoints(httplib::Server& server, ServerContext& context);

}  // namespace lumora::devserver
