#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "devserver/context.h"

namespace lumora::devserver {

// Plays one fault step (see FaultBook) on a request whose body has been read. True when the
// step took the answer over (or left none); false when the endpoint should answer normally.
bool play_fault(ServerContext& context, const nlohmann::json& step, const httplib::Request& request,
                httplib::Response& response);

}  // namespace lumora::devserver
