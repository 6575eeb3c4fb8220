// A photo must never be sent twice by libcurl on its own. libcurl resends a request that got no
// answer byte on a reused keep-alive connection, which a server closing idle connections, or one
// that takes the photo and then drops the connection, triggers. Photos still share the
// connection; the resend of a photo that went out whole is refused and reported as a lost answer.

#include <gtest/gtest.h>

#include <string>

#include "core/common/errors.h"
#include "core/net/http.h"
#include "core/net/service.h"
#include "support/shared_devserver_test.h"

namespace lumora {
namespace {

using lumora::testing::SharedDevServerTest;
using nlohmann::json;

class PhotoPost : public SharedDevServerTest {
  protected:
    static HttpResponse post(HttpConnection& connection, const std::string& name) {
        return connection.post_multipart(
            server().base_url() + UPLOAD_FILE_PATH,
            {{"event_code", "12345678"}, {"email", "ph@example.com"}},
            MultipartFile{"file", name, "image/jpeg", std::string(20000, 'x'), {}});
    }
};

TEST_F(PhotoPost, DroppedAnswerAfterAnEarlierPhotoIsNotResentSilently) {
    // The service takes the second photo whole, then closes the connection without answering:
    // before storing it, and after.
    for (const char* fault : {"drop", "then_drop"}) {
        server().clear_requests();
        HttpConnection connection;
        ASSERT_LT(post(connection, "first.jpg").status, 400);
        server().script(UPLOAD_FILE_PATH, json::array({{{fault, true}}}));
        try {
            post(connection, "second.jpg");
            ADD_FAILURE() << fault << ": expected a lost answer";
        } catch (const TransportError& failure) {
            EXPECT_EQ(failure.kind(), FailureKind::answer_lost) << fault;
        }
        int second = 0;
        for (const auto& entry : server().requests(UPLOAD_FILE_PATH)) {
            if (entry["file_name"] == "second.jpg") ++second;
        }
        EXPECT_EQ(second, 1) << fault;
    }
}

TEST_F(PhotoPost, PhotosShareTheKeptAliveConnection) {
    HttpConnection connection;
    for (int i = 0; i < 3; ++i) ASSERT_LT(post(connection, "p.jpg").status, 400);
    connection.get(server().base_url() + HEALTH_PATH);
    EXPECT_EQ(connection.connections_opened(), 1);
}

// A failure before the photo went out whole is an ordinary one: nothing can have been stored.
TEST_F(PhotoPost, RefusedConnectionIsNoLostAnswer) {
    HttpConnection connection;
    try {
        connection.post_multipart("https://127.0.0.1:1" + std::string(UPLOAD_FILE_PATH), {},
                                  MultipartFile{"file", "a.jpg", "image/jpeg", "x", {}});
        ADD_FAILURE() << "expected a refused connection";
    } catch (const TransportError& failure) {
        EXPECT_EQ(failure.kind(), FailureKind::cannot_reach_server);
    }
}

}  // namespace
}  // namespace lumora
