#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "devserver/context.h"

namespace lumora::devserver {

// Plays one fault step (see FaultBook) on a request whose body has been read. True when the
// step took the answer over (or left none); false when the endpoint should answer normally.
bool play_fault(ServerContext& context, const nlohmann::json& step, const httplib::Request& request,
                httplib::Response& response);

// Whether the step lets the endpoint work and then drops its answer ("then_drop").
bool drops_answer(const nlohmann::json& step);

// Plays what a step does once the endpoint has done its work ("then_status", "then_stall").
void play_after_work(ServerContext& context, const nlohmann::json& step,
                     const httplib::Request& request, httplib::Response& response);

// Whether the step answers an upload as stored without storing it.
bool accepts_unstored(const nlohmann::json& step);

// Closes the request's connection at the TCP level, so that the client gets no answer.
void drop_connection(const httplib::Request& request, httplib::Response& response);

}  // namespace lumora::devserver
