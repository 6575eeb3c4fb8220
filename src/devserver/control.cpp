#include "devserver/control.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>

#include "devserver/answers.h"

namespace lumora::devserver {

namespace {

bool is_loopback(const std::string& address) {
    return address.rfind("127.", 0) == 0 || address == "::1" || address == "::ffff:127.0.0.1";
}

using Action = std::function<nlohmann::json(const httplib::Request&)>;

// Runs a control action; bad input answers 400 with the reason.
httplib::Server::Handler control(Action action) {
    return
        [action = std::move(action)](const httplib::Request& request, httplib::Response& response) {
            // Tested before the action runs, so a refused caller changes nothing.
            if (!is_loopback(request.remote_addr)) {
                response.status = 403;
                response.set_content(R"({"detail":"Control is for local clients only"})",
                                     "application/json");
                return;
            }
            // Covers the action and the serialising of its result: malformed JSON, a member of the
            // wrong type and the invalid_argument thrown by the helpers below all end here.
            try {
                response.set_content(json_text(action(request)), "application/json");
            } catch (const std::exception& error) {
                response.status = 400;
                response.set_content(json_text({{"detail", error.what()}}), "application/json");
            }
        };
}

// An empty request body counts as {}, so the complaint is then about the missing member and not
// about JSON syntax.
nlohmann::json body_object(const httplib::Request& request) {
    nlohmann::json body = nlohmann::json::parse(request.body.empty() ? "{}" : request.body);
    if (!body.is_object()) throw std::invalid_argument("the body must be a JSON object");
    return body;
}

std::string required_path(const nlohmann::json& body) {
    auto path = body.value("path", std::string());
    if (path.empty() || path.front() != '/') {
        throw std::invalid_argument("\"path\" must be an endpoint path");
    }
    return path;
}

const nlohmann::json OK = {{"status", "ok"}};

}  // namespace

void add_control_endpoints(httplib::Server& server, ServerContext& context) {
    server.Post("/__control/script", control([&context](const httplib::Request& request) {
                    auto body = body_object(request);
                    context.faults.script(required_path(body),
                                          body.value("steps", nlohmann::json()));
                    return OK;
                }));
    server.Post("/__control/random", control([&context](const httplib::Request& request) {
                    auto body = body_object(request);
                    context.faults.random(required_path(body), body.value("fraction", -1.0),
                                          body.value("faults", nlohmann::json()),
                                          body.value("seed", 1u));
                    return OK;
                }));
    server.Post("/__control/list", control([&context](const httplib::Request& request) {
                    context.list_view.set(body_object(request));
                    return OK;
                }));
    server.Post("/__control/reset", control([&context](const httplib::Request&) {
                    context.faults.reset();
                    context.list_view.set(nlohmann::json::object());
                    return OK;
                }));
    server.Get("/__control/requests", control([&context](const httplib::Request& request) {
                   return context.log.entries(request.get_param_value("path"));
               }));
    server.Delete("/__control/requests", control([&context](const httplib::Request&) {
                      context.log.clear();
                      return OK;
                  }));
    server.Get("/__control/uploads", control([&context](const httplib::Request& request) {
                   return nlohmann::json{
                       {"names", context.uploads.names(request.get_param_value("event_code"),
                                                       request.get_param_value("email"))}};
               }));
    server.Post("/__control/bandwidth", control([&context](const httplib::Request& request) {
                    auto body = body_object(request);
                    auto rate = [&body](const char* member) -> std::optional<std::uint64_t> {
                        if (!body.contains(member)) return std::nullopt;
                        if (!body[member].is_number_unsigned()) {
                            throw std::invalid_argument(std::string("\"") + member +
                                                        "\" must be a whole number");
                        }
                        return body[member].get<std::uint64_t>();
                    };
                    const auto receiving = rate("bytes_per_second");
                    const auto sending = rate("download_bytes_per_second");
                    if (!receiving && !sending) {
                        throw std::invalid_argument(
                            "\"bytes_per_second\" or \"download_bytes_per_second\" is needed");
                    }
                    if (receiving) context.receiving.set_rate(*receiving);
                    if (sending) context.sending.set_rate(*sending);
                    return OK;
                }));
    server.Post("/__control/cut_handshakes", control([&context](const httplib::Request& request) {
                    auto body = body_object(request);
                    std::optional<long long> handshakes;
                    std::optional<double> seconds;
                    if (body.contains("handshakes")) {
                        if (!body["handshakes"].is_number_unsigned()) {
                            throw std::invalid_argument("\"handshakes\" must be a whole number");
                        }
                        handshakes = body["handshakes"].get<long long>();
                    }
                    if (body.contains("seconds")) {
                        if (!body["seconds"].is_number() || body["seconds"].get<double>() < 0) {
                            throw std::invalid_argument("\"seconds\" must be a number, 0 or more");
                        }
                        seconds = body["seconds"].get<double>();
                    }
                    if (!handshakes && !seconds) {
                        throw std::invalid_argument("\"handshakes\" or \"seconds\" is needed");
                    }
                    context.handshake_cut.start(handshakes, seconds);
                    return context.handshake_cut.state();
                }));
    server.Get("/__control/cut_handshakes", control([&context](const httplib::Request&) {
                   return context.handshake_cut.state();
               }));
}

}  // namespace lumora::devserver
