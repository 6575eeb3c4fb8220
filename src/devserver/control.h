#pragma once

#include <httplib.h>

#include "devserver/context.h"

namespace lumora::devserver {

// Test control under /__control/, answered to loopback clients only:
//   POST   /__control/script     {"path", "steps": [...]}   replaces the path's scripted steps
//   POST   /__control/random     {"path", "fraction", "faults": [...], "seed"}
//   POST   /__control/reset                                 drops every script and random fault
//   GET    /__control/requests[?path=P]                     the request log, oldest first
//   DELETE /__control/requests                              clears the request log
//   GET    /__control/uploads?event_code=C&email=E          {"names": [...]}
//   POST   /__control/bandwidth  {"bytes_per_second": N, "download_bytes_per_second": M}
//                                 what it receives / sends, either or both; 0 = unlimited
void add_control_endpoints(httplib::Server& server, ServerContext& context);

}  // namespace lumora::devserver
