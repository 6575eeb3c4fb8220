#include "devserver/fault_player.h"

#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "devserver/answers.h"

namespace lumora::devserver {

namespace {

// The socket is reached through the TLS session, so a request without one gives -1, and callers
// must allow for that.
int socket_of(const httplib::Request& request) {
    return request.ssl != nullptr ? SSL_get_fd(request.ssl) : -1;
}

// Neither blocks nor consumes anything: poll waits 0 ms and MSG_PEEK leaves the byte in place. A
// readable socket that yields 0 bytes has been closed by the peer, while waiting data means that
// it is still there.
bool peer_has_left(const httplib::Request& request) {
    int fd = socket_of(request);
    if (fd < 0) return false;
    pollfd watch{fd, POLLIN, 0};
    if (::poll(&watch, 1, 0) <= 0) return false;
    if (watch.revents & (POLLHUP | POLLERR)) return true;
    char byte;
    return ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

// A status whose answer has no body by definition.
bool is_bodiless(int status) {
    return (status >= 100 && status < 200) || status == 204 || status == 304;
}

// An answer that never ends: `chunk` is sent every `pause` (none: as fast as the client takes
// it) until the client leaves or the server stops.
void answer_endlessly(ServerContext& context, httplib::Response& response,
                      const std::string& content_type, std::string opening, std::string chunk,
                      std::chrono::milliseconds pause) {
    response.status = 200;
    // The library calls this provider after the handler has returned, so the texts are moved into
    // it and `context` must still be alive then.
    response.set_chunked_content_provider(
        content_type, [&context, opening = std::move(opening), chunk = std::move(chunk), pause](
                          std::size_t offset, httplib::DataSink& sink) {
            // offset counts the bytes sent so far, so the opening goes out on the first call only,
            // just ahead of the first chunk.
            if (offset == 0 && !sink.write(opening.data(), opening.size())) return false;
            // wait_for gives true when the server is stopping. Returning false breaks the answer
            // off without a proper end.
            if (pause.count() > 0 && context.shutdown.wait_for(pause)) return false;
            return !context.shutdown.requested() && sink.write(chunk.data(), chunk.size());
        });
}

// An image type starts like a JPEG, so that only its size or pace can give it away.
std::string endless_opening(const std::string& content_type) {
    // The length 11 is spelled out because the bytes contain zeros, and a plain C string would end
    // at the first. The JSON opening leaves a text and a list open, so the document is never
    // complete.
    return content_type.rfind("image/", 0) == 0 ? std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11)
                                                : std::string("{\"filenames\": [\"");
}

// Holds the request until the client leaves or the server stops, then drops it.
void stall(ServerContext& context, const httplib::Request& request, httplib::Response& response) {
    using namespace std::chrono_literals;
    while (!context.shutdown.wait_for(100ms) && !peer_has_left(request)) {
    }
    drop_connection(request, response);
}

}  // namespace

// The client sees the connection close with no answer. The server library then fails to write
// its answer and closes the socket itself.
void drop_connection(const httplib::Request& request, httplib::Response& response) {
    int fd = socket_of(request);
    // Shuts the connection down but does not close the descriptor, which still belongs to the
    // library; closing it here could hit an unrelated connection that got the same number.
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    response.status = 500;
    response.set_header("Connection", "close");
}

// The object test is needed because the step is null when no fault applies, and value() throws on
// null.
bool drops_answer(const nlohmann::json& step) {
    return step.is_object() && step.value("then_drop", false);
}

bool accepts_unstored(const nlohmann::json& step) {
    return step.is_object() && step.value("accept_unstored", false);
}

void play_after_work(ServerContext& context, const nlohmann::json& step,
                     const httplib::Request& request, httplib::Response& response) {
    if (!step.is_object()) return;
    if (step.value("then_stall", false)) {
        stall(context, request, response);
        return;
    }
    if (!step.contains("then_status")) return;
    const int status = step["then_status"].get<int>();
    response = httplib::Response();  // the endpoint's own answer goes unsent
    if (step.contains("body")) {
        answer_bytes(response, context.sending, status, step["body"].get<std::string>(),
                     step.value("content_type", "text/html"));
    } else {
        answer_detail(response, context.sending, status,
                      "Injected fault: HTTP " + std::to_string(status) + " after the work");
    }
}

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
        stall(context, request, response);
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
        response.set_content(json_text({{"detail", "Moved"}}), "application/json");
        return true;
    }
    if (step.contains("drip")) {
        const auto per_second = step["drip"].get<long long>();
        const std::string type = step.value("content_type", "application/json");
        const bool image = type.rfind("image/", 0) == 0;
        answer_endlessly(context, response, type, image ? endless_opening(type) : "{\"detail\": \"",
                         "a", std::chrono::milliseconds(std::max(1LL, 1000 / per_second)));
        return true;
    }
    if (step.contains("endless")) {
        const std::string type = step["endless"].get<std::string>();
        answer_endlessly(context, response, type, endless_opening(type),
                         std::string(64 * 1024, 'a'), std::chrono::milliseconds(0));
        return true;
    }
    if (step.value("not_json", false)) {
        answer_bytes(response, context.sending, 200,
                     "<html><body><h1>Temporarily unavailable</h1></body></html>", "text/html");
        return true;
    }
    if (step.contains("status")) {
        int status = step["status"].get<int>();
        if (is_bodiless(status)) {
            response.status = status;
        } else if (step.contains("body")) {
            answer_bytes(response, context.sending, status, step["body"].get<std::string>(),
                         step.value("content_type", "text/plain"));
        } else {
            answer_detail(response, context.sending, status,
                          step.value("detail", nlohmann::json("Injected fault: HTTP " +
                                                              std::to_string(status))));
        }
        return true;
    }
    return false;
}

}  // namespace lumora::devserver
