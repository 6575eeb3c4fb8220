// A photo must never be sent twice by libcurl on its own. libcurl resends a request that got no
// answer byte on a reused keep-alive connection, which a server closing idle connections, or one
// that takes the photo and then drops the connection, triggers.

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
    HttpConnection connection;
    ASSERT_LT(post(connection, "first.jpg").status, 400);
    // The service takes the second photo whole, then closes the connection without answering.
    server().script(UPLOAD_FILE_PATH, json::array({{{"drop", true}}}));
    EXPECT_THROW(post(connection, "second.jpg"), TransportError);
    int second = 0;
    for (const auto& entry : server().requests(UPLOAD_FILE_PATH)) {
        if (entry["file_name"] == "second.jpg") ++second;
    }
    EXPECT_EQ(second, 1);
}

TEST_F(PhotoPost, EveryPhotoGoesOnAConnectionOfItsOwn) {
    HttpConnection connection;
    for (int i = 0; i < 3; ++i) ASSERT_LT(post(connection, "p.jpg").status, 400);
    EXPECT_EQ(connection.connections_opened(), 3);
    // Other requests still keep their connection alive.
    connection.get(server().base_url() + HEALTH_PATH);
    connection.get(server().base_url() + HEALTH_PATH);
    EXPECT_EQ(connection.connections_opened(), 4);
}

}  // namespace
}  // namespace lumora
