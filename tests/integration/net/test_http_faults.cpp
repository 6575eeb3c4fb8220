// Transport failures that the local service cannot stage (a silent listener, a garbled reply,
// a reset), each from a tiny loopback socket server, and the texts the HTTP layer gives them.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/net/http.h"

namespace lumora {
namespace {

// Listens on 127.0.0.1 and hands each accepted socket to `behaviour`, which owns it.
class LoopbackServer {
  public:
    // The accept thread starts last, after the listener is open and the port is known, because
    // run() uses the listener at once. A failed bind or listen throws before any thread exists.
    explicit LoopbackServer(
        std::function<void(int socket, const std::atomic<bool>& stop)> behaviour)
        : behaviour_(std::move(behaviour)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // The zeroed address leaves the port at 0, which lets the system choose a free one;
        // getsockname reads the choice back below.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 8) != 0) {
            throw std::runtime_error("cannot listen on loopback");
        }
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    // The order matters. The accept thread is joined first because it is the one that adds to
    // connections_; only then can the list be walked without a race. The listener is closed last,
    // when nothing polls it any more. A behaviour that ignores the stop flag and never returns
    // would hang here.
    ~LoopbackServer() {
        stop_ = true;
        thread_.join();
        for (std::thread& t : connections_) t.join();
        ::close(listener_);
    }
    int port() const { return port_; }
    // The scheme changes only the address. The server speaks no TLS, so with "https" the client
    // sends its hello to a plain socket and the behaviour decides what becomes of the handshake.
    std::string url(const char* scheme = "http") const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + "/api/health";
    }

  private:
    void run() {
        while (!stop_) {
            pollfd watch{listener_, POLLIN, 0};
            // The 50 ms limit lets the loop notice stop_ soon; a bare accept() would block until
            // another client came.
            if (::poll(&watch, 1, 50) <= 0) continue;
            const int socket = ::accept(listener_, nullptr, nullptr);
            if (socket < 0) continue;
            // A thread for each connection keeps a silent one from holding up the next accept.
            connections_.emplace_back([this, socket] { behaviour_(socket, stop_); });
        }
    }

    std::function<void(int, const std::atomic<bool>&)> behaviour_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::vector<std::thread> connections_;
};

// Waits up to 2 s for the client's first bytes and drops them; over https these are the TLS hello.
// Reading before closing matters: on Linux, closing a socket with unread bytes sends a reset, and
// an orderly close would look like one.
void read_request(int socket) {
    char buffer[4096];
    pollfd watch{socket, POLLIN, 0};
    if (::poll(&watch, 1, 2000) > 0) (void)::recv(socket, buffer, sizeof buffer, 0);
}

// Keeps the socket open without reading or answering until the server is destroyed, so only the
// client's own time-out can end the exchange.
void stay_silent(int socket, const std::atomic<bool>& stop) {
    while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::close(socket);
}

// Sends the bytes as they are and closes; an empty string gives a plain close with no answer.
// MSG_NOSIGNAL turns a write to a client that has already gone into an error return, where SIGPIPE
// would end the test program.
void reply(int socket, const std::string& bytes) {
    read_request(socket);
    (void)::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    ::close(socket);
}

void reset_connection(int socket, const std::atomic<bool>&) {
    read_request(socket);
    // Lingering is switched on with a time of zero seconds, which is what makes the close abrupt.
    linger hard{1, 0};  // close with RST instead of FIN
    ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(socket);
}

TransportError failure_of(const std::string& url, HttpOptions options) {
    HttpConnection connection(std::move(options));
    try {
        connection.get(url);
    } catch (const TransportError& failure) {
        return failure;
    }
    ADD_FAILURE() << "expected a transport failure from " << url;
    return TransportError("", FailureKind::permanent);
}

// This and failure_kind each make a request of their own, so calling both connects twice. Use
// failure_of to check text and kind of the same failure.
std::string failure_text(const std::string& url, HttpOptions options) {
    return failure_of(url, std::move(options)).what();
}

FailureKind failure_kind(const std::string& url, HttpOptions options) {
    return failure_of(url, std::move(options)).kind();
}

// Sets both limits: libcurl counts the TLS handshake as part of connecting, so the silent https
// case depends on the second one.
HttpOptions quick(double timeout) {
    HttpOptions options;
    options.timeout_seconds = timeout;
    options.connect_timeout_seconds = timeout;
    return options;
}

// Only the text is lower-cased, so the marker must be given in lower case.
bool contains_lower(std::string text, const std::string& marker) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text.find(marker) != std::string::npos;
}

TEST(HttpFaults, SilentServerFailsWithinTheTimeOut) {
    LoopbackServer server(stay_silent);
    struct Case {
        const char* scheme;  // http: request sent, no answer; https: TLS handshake never answered
        double timeout;
        // A connection that never got through its TLS handshake was never made.
        FailureKind kind;
    };
    for (const Case c :
         {Case{"http", 0.5, FailureKind::transient}, Case{"http", 1.5, FailureKind::transient},
          Case{"https", 0.5, FailureKind::cannot_reach_server_for_now}}) {
        const auto start = std::chrono::steady_clock::now();
        const TransportError failure = failure_of(server.url(c.scheme), quick(c.timeout));
        // The bound below adds 2500 ms to the time-out: 3000 ms for 0.5 s and 4000 ms for 1.5 s.
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_TRUE(contains_lower(failure.what(), "timed out")) << failure.what();
        EXPECT_EQ(failure.kind(), c.kind) << c.scheme;
        // Stall detection works in whole seconds, so 0.5 s becomes 1 s; it must not wait longer.
        EXPECT_LT(took, std::chrono::milliseconds(static_cast<int>(c.timeout * 1000) + 2500))
            << c.scheme << " " << c.timeout;
    }
}

TEST(HttpFaults, BrokenRepliesCarryTheirMarker) {
    struct Case {
        const char* name;
        std::function<void(int, const std::atomic<bool>&)> behaviour;
        const char* marker;
    };
    // These run over plain http, so the connection is made before anything goes wrong, and each
    // case ends as transient.
    const std::vector<Case> cases = {
        {"empty reply", [](int s, const std::atomic<bool>&) { reply(s, ""); },
         "server disconnected"},
        {"garbled status line",
         [](int s, const std::atomic<bool>&) { reply(s, "HTTP/1.1 abc\r\n\r\n"); },
         "remote protocol error"},
        {"not http at all",
         [](int s, const std::atomic<bool>&) { reply(s, "HELLO THERE\r\n\r\n"); },
         "remote protocol error"},
        {"body cut short",
         [](int s, const std::atomic<bool>&) {
             // The header promises 100 bytes and only 5 follow before the close.
             reply(s, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort");
         },
         "remote protocol error"},
        {"reset", reset_connection, "connection reset"},
    };
    for (const Case& c : cases) {
        LoopbackServer server(c.behaviour);
        // The server closes right after its reply, so the 5 s are only a ceiling and should not be
        // reached.
        const TransportError failure = failure_of(server.url(), quick(5));
        const std::string text = failure.what();
        EXPECT_TRUE(contains_lower(text, c.marker)) << c.name << ": " << text;
        EXPECT_EQ(failure.kind(), FailureKind::transient) << c.name << ": " << text;
    }
}

// A port that takes the connection and lets it go in the TLS handshake is no service: the
// connection is lost, as a refused one is. A handshake that fails otherwise (a peer that speaks
// no TLS, an alert) is for the health check to judge.
TEST(HttpFaults, TlsHandshakeClosedOrResetIsALostConnectionAndOtherFailuresCarryTheirSign) {
    struct Case {
        const char* name;
        std::function<void(int, const std::atomic<bool>&)> behaviour;
        FailureKind kind;
        OutageSign sign;
    };
    // The first two behaviours also appear in the test above, where they are transient over http.
    // During a TLS handshake they mean that the server cannot be reached. The third peer answers,
    // though not in TLS, and stays transient; the sign is the same for all three.
    const std::vector<Case> cases = {
        {"closed after the client's hello", [](int s, const std::atomic<bool>&) { reply(s, ""); },
         FailureKind::cannot_reach_server, OutageSign::handshake},
        {"reset after the client's hello", reset_connection, FailureKind::cannot_reach_server,
         OutageSign::handshake},
        {"no TLS at all",
         [](int s, const std::atomic<bool>&) { reply(s, "HTTP/1.1 200 OK\r\n\r\n"); },
         FailureKind::transient, OutageSign::handshake},
    };
    for (const Case& c : cases) {
        LoopbackServer server(c.behaviour);
        const TransportError failure = failure_of(server.url("https"), quick(5));
        EXPECT_EQ(failure.kind(), c.kind) << c.name << ": " << failure.what();
        EXPECT_EQ(failure.outage_sign(), c.sign) << c.name << ": " << failure.what();
    }
    // Once a connection is made, a reset is no handshake's.
    LoopbackServer plain(reset_connection);
    EXPECT_EQ(failure_of(plain.url(), quick(5)).outage_sign(), OutageSign::none);
}

TEST(HttpFaults, RefusedConnectionIsNotRetryable) {
    int port = 0;
    {
        // Leaving the scope runs the destructor, which closes the listener, so later connections
        // to this port are refused.
        LoopbackServer closed_soon(stay_silent);  // learn a free port, then close it
        port = closed_soon.port();
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
    const std::string text = failure_text(url, quick(5));
    // The wording is left open here; only an empty text would be wrong.
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(failure_kind(url, quick(5)), FailureKind::cannot_reach_server);
    // The .invalid domain is reserved and does not resolve, so this fails at the name lookup and
    // must end in the same kind as a refused connection.
    EXPECT_EQ(failure_kind("https://no-such-host.invalid/", quick(5)),
              FailureKind::cannot_reach_server);
}

}  // namespace
}  // namespace lumora
