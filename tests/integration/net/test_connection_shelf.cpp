// The run's idle connections: the one used last goes again, and a connection opened beside it
// resumes the TLS session of an earlier one instead of a full handshake.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "core/net/connection_shelf.h"
#include "core/net/service.h"
#include "support/shared_devserver_test.h"

namespace lumora {
namespace {

using lumora::testing::SharedDevServerTest;
using nlohmann::json;

class ConnectionShelfOverTls : public SharedDevServerTest {
  protected:
    static void ask(HttpConnection& connection) {
        const HttpResponse answer =
            connection.post_form(server().base_url() + VALIDATE_UPLOAD_PATH,
                                 {{"event_code", "12345678"}, {"email", "ph@example.com"}});
        ASSERT_EQ(answer.status, 200);
    }
    // The service's view of the requests: its client port and whether its handshake resumed.
    static json seen() { return server().requests(VALIDATE_UPLOAD_PATH); }
};

TEST_F(ConnectionShelfOverTls, TheConnectionUsedLastGoesAgainAndNewOnesResumeTheSession) {
    ConnectionShelf shelf;
    {
        const ShelvedConnection first(shelf, HttpOptions{});
        ask(*first);
    }
    {
        // Taken again: the same live connection; beside it, a new one that resumes.
        const ShelvedConnection again(shelf, HttpOptions{});
        const ShelvedConnection beside(shelf, HttpOptions{});
        ask(*again);
        ask(*beside);
        EXPECT_EQ(again->connections_opened(), 1);
        EXPECT_EQ(beside->connections_opened(), 1);
    }
    const json requests = seen();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0]["connection"], requests[1]["connection"]);
    EXPECT_NE(requests[2]["connection"], requests[0]["connection"]);
    EXPECT_FALSE(requests[0]["tls_resumed"].get<bool>());
    EXPECT_TRUE(requests[2]["tls_resumed"].get<bool>());
}

TEST_F(ConnectionShelfOverTls, ConnectionsOfSeparateShelvesShareNoSession) {
    for (int i = 0; i < 2; ++i) {
        ConnectionShelf shelf;
        const ShelvedConnection connection(shelf, HttpOptions{});
        ask(*connection);
    }
    const json requests = seen();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[0]["tls_resumed"].get<bool>());
    EXPECT_FALSE(requests[1]["tls_resumed"].get<bool>());
}

// A connection taken with a shorter idle age than it has been idle is not trusted with the
// request: it goes over a new connection, which still resumes the session.
TEST_F(ConnectionShelfOverTls, AConnectionIdleBeyondTheTakersAgeIsOpenedAfresh) {
    ConnectionShelf shelf;
    {
        const ShelvedConnection first(shelf, HttpOptions{});
        ask(*first);
    }
    HttpOptions strict;
    strict.max_idle_seconds = 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    {
        const ShelvedConnection stale(shelf, strict);
        ask(*stale);
        EXPECT_EQ(stale->connections_opened(), 2);
    }
    const json requests = seen();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0]["connection"], requests[1]["connection"]);
    EXPECT_TRUE(requests[1]["tls_resumed"].get<bool>());
}

}  // namespace
}  // namespace lumora
