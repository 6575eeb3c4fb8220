// The devserver's port that accepts and closes: the next N TLS handshakes are cut right after the
// client's first message, requests on connections made before are dropped meanwhile, and then the
// port serves again.

#include <gtest/gtest.h>

#include "devserver_client.h"

namespace lumora::testing {
namespace {

TEST(DevServerHandshakeCut, CutsTheNextHandshakesAndDropsOlderConnectionsUntilItEnds) {
    DevServer server;
    auto older = client_for(server, 5);
    ASSERT_TRUE(older->Get("/api/health"));

    server.cut_handshakes(2);
    EXPECT_FALSE(older->Get("/api/health"));  // the connection from before goes too
    for (int i = 0; i < 2; ++i) {
        const auto cut = client_for(server, 5)->Get("/api/health");
        ASSERT_FALSE(cut);
        EXPECT_EQ(cut.error(), httplib::Error::SSLConnection);
    }
    const auto after = client_for(server, 5)->Get("/api/health");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 200);
    EXPECT_EQ(server.handshakes_cut(), 2);
}

TEST(DevServerHandshakeCut, ZeroEndsACutAndBadInputIsRefused) {
    DevServer server;
    server.cut_handshakes(0);
    EXPECT_TRUE(client_for(server, 5)->Get("/api/health"));
    auto control = client_for(server, 5);
    for (const char* body : {R"({})", R"({"handshakes": -1})", R"({"seconds": "x"})"}) {
        const auto refused = control->Post("/__control/cut_handshakes", body, "application/json");
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 400) << body;
    }
    EXPECT_EQ(server.handshakes_cut(), 0);
}

}  // namespace
}  // namespace lumora::testing
