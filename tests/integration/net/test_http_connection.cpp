#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/net/http.h"
#include "core/net/service.h"
#include "core/net/transfer.h"
#include "support/shared_devserver_test.h"

namespace lumora {
namespace {

using lumora::testing::DevServer;
using lumora::testing::SharedDevServerTest;
using nlohmann::json;

class HttpOverTls : public SharedDevServerTest {
  protected:
    static std::string url(const char* path) { return server().base_url() + path; }
};

TEST_F(HttpOverTls, KeepsOneConnectionAcrossRequestsUntilClosed) {
    HttpConnection connection;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(connection.get(url(HEALTH_PATH)).status, 200);
    EXPECT_EQ(connection
                  .post_form(url(VALIDATE_UPLOAD_PATH),
                             {{"event_code", "12345678"}, {"email", "ph@example.com"}})
                  .status,
              200);
    EXPECT_EQ(connection.connections_opened(), 1);

    connection.close();
    EXPECT_EQ(connection.get(url(HEALTH_PATH)).status, 200);
    EXPECT_EQ(connection.connections_opened(), 2);
}

TEST_F(HttpOverTls, TransferConnectionIsReusedByTheSameThread) {
    // Same time-out twice: one connection; a different one: a new connection.
    client(301).get(url(HEALTH_PATH));
    client(301).get(url(HEALTH_PATH));
    EXPECT_EQ(client(301).connections_opened(), 1);
    client(302).get(url(HEALTH_PATH));
    EXPECT_EQ(client(302).connections_opened(), 1);
}

TEST_F(HttpOverTls, BodiesArriveAsSent) {
    HttpConnection connection;
    const std::string awkward = "a b&c=d+e/é";

    connection.post_form(url(VALIDATE_UPLOAD_PATH), {{"event_code", awkward}, {"email", "x"}});
    EXPECT_EQ(server().requests(VALIDATE_UPLOAD_PATH).at(0)["fields"]["event_code"], awkward);

    std::string photo(300000, '\0');
    for (size_t i = 0; i < photo.size(); ++i) photo[i] = static_cast<char>(i * 7);
    const HttpResponse uploaded = connection.post_multipart(
        url(UPLOAD_FILE_PATH), {{"event_code", "12345678"}, {"email", "ph@example.com"}},
        MultipartFile{"file", "IMG 1.jpg", "image/jpeg", photo});
    ASSERT_EQ(uploaded.status, 200) << uploaded.body;
    const json logged = server().requests(UPLOAD_FILE_PATH).at(0);
    EXPECT_EQ(logged["file_field"], "file");
    EXPECT_EQ(logged["file_name"], "IMG 1.jpg");
    EXPECT_EQ(logged["content_type"], "image/jpeg");
    EXPECT_EQ(logged["bytes"], photo.size());
    const auto stored = server().data_dir() / "12345678" / "ph@example.com" / "IMG 1.jpg";
    EXPECT_EQ(std::filesystem::file_size(stored), photo.size());

    const HttpResponse scanned = connection.post_json(
        url(DRIVE_SCAN_PATH), R"({"event_code": "12345678", "email": "ph@example.com"})");
    EXPECT_EQ(scanned.status, 422);  // folder_url missing: the JSON body was read
    EXPECT_NE(format_error(scanned).find("field required"), std::string::npos) << scanned.body;
    EXPECT_NE(scanned.content_type.find("application/json"), std::string::npos);
}

TEST_F(HttpOverTls, RedirectsAreFollowedOnlyWhenAsked) {
    server().script(HEALTH_PATH,
                    json::array({{{"redirect", "/api/health"}}, {{"redirect", "/api/health"}}}));
    HttpConnection plain;
    EXPECT_EQ(plain.get(url(HEALTH_PATH)).status, 302);

    HttpOptions following;
    following.follow_redirects = true;
    HttpConnection follower(following);
    const HttpResponse answer = follower.get(url(HEALTH_PATH));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(json::parse(answer.body)["status"], "ok");
}

TEST_F(HttpOverTls, UntrustedServerFailsWithAnSslText) {
    // The system's trust store does not know the test CA.
    const std::filesystem::path system_bundle = "/etc/ssl/certs/ca-certificates.crt";
    if (!std::filesystem::exists(system_bundle)) GTEST_SKIP() << "no system CA bundle";
    HttpOptions options;
    options.ca_file = system_bundle.string();
    HttpConnection connection(options);
    try {
        connection.get(url(HEALTH_PATH));
        FAIL() << "an untrusted certificate must fail";
    } catch (const TransportError& failure) {
        std::string text = failure.what();
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_TRUE(text.starts_with("ssl")) << failure.what();
        EXPECT_TRUE(is_retryable(nullptr, failure.what()));
    }
}

TEST_F(HttpOverTls, UnreadableCaFileIsALocalFailureNotRetried) {
    HttpOptions options;
    options.ca_file = "/nonexistent/lumora-ca.pem";
    HttpConnection connection(options);
    try {
        connection.get(url(HEALTH_PATH));
        FAIL() << "a missing CA file must fail";
    } catch (const TransportError& failure) {
        EXPECT_NE(std::string(failure.what()).find("CA certificate file"), std::string::npos)
            << failure.what();
        EXPECT_FALSE(is_retryable(nullptr, failure.what())) << failure.what();
    }
}

}  // namespace
}  // namespace lumora
