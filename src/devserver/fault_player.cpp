#include "devserver/fault_player.h"

#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>

#include "devserver/answers.h"

namespace lumora::devserver {

namespace {

int socket_of(const httplib::Request& request) {
    return request.ssl != nullptr ? SSL_get_fd(request.ssl) : -1;
}

// Ends the connection at the TCP level: the client sees it close with no answer. The server
// library then fails to write its answer and closes the socket itself.
void drop_connection(const httplib::Request& request, httplib::Response& response) {
    int fd = socket_of(request);
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    response.status = 500;
    response.set_header("Connection", "close");
}

bool peer_has_left(const httplib::Request& request) {
    int fd = socket_of(request);
    if (fd < 0) return false;
    pollfd watch{fd, POLLIN, 0};
    if (::poll(&watch, 1, 0) <= 0) return false;
    if (watch.revents & (POLLHUP | POLLERR)) return true;
    char byte;
    return ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

}  // namespace

bool play_fault(ServerContext& context, const nlohmann::json& step, const httplib::Request& request,
                httplib::Response& response) {
    using namespace std::chrono_literals;
    if (auto delay = step.value("delay_ms", 0LL); delay > 0) {
        if (context.shutdown.wait_for(std::chrono::milliseconds(delay))) {
            drop_connection(request, response);
            return true;
        }
    }
    if (step.value("stall", false)) {
        while (!context.shutdown.wait_for(100ms) && !peer_has_left(request)) {
        }
        drop_connection(request, response);
        return true;
    }
    if (step.value("drop", false)) {
        drop_connection(request, response);
        return true;
    }
    if (step.value("empty", false)) {
        response.status = 200;
        response.set_content("", "application/json");
        return true;
    }
    if (step.contains("redirect")) {
        int status = step.value("status", 302);
        response.set_redirect(step["redirect"].get<std::string>(), status);
        response.set_content(nlohmann::json({{"detail", "Moved"}}).dump(), "application/json");
        return true;
    }
    if (step.value("not_json", false)) {
        answer_bytes(response, context.throttle, 200,
                     "<html><body><h1>Temporarily unavailable</h1></body></html>", "text/html");
        return true;
    }
    if (step.contains("status")) {
        int status = step["status"].get<int>();
        if (step.contains("body")) {
            answer_bytes(response, context.throttle, status, step["body"].get<std::string>(),
                         step.value("content_type", "text/plain"));
        } else {
            answer_detail(response, context.throttle, status,
                          step.value("detail", nlohmann::json("Injected fault: HTTP " +
                                                              std::to_string(status))));
        }
        return true;
    }
    return false;
}

}  // namespace lumora::devserver
