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
//   POST   /__control/cut_handshakes {"handshakes": N} or {"seconds": S}
//                                 closes the next N TLS handshakes, or those of the next S
//                                 seconds (and drops requests on older connections meanwhile);
//                                 0 ends a cut; answers as GET does
//   GET    /__control/cut_handshakes                      {"cutting", "handshakes_cut"}
void add_control_endpoints(httplib::Server& server, ServerContext& context);

}  // namespace lumora::devserver
