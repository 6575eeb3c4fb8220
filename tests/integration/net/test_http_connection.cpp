/*
 * Drives HttpConnection over TLS against a shared local server and checks reuse, bodies,
 * redirects, time-outs, cancelling, size limits and certificate errors. Most tests script how the
 * server answers the next request on a path, send that request, then check the answer or the
 * thrown TransportError, and often the server's own log as well. Scripted steps are used up one
 * per request, after which the server answers as usual; several tests count on this to show that a
 * connection still works after a failure. Failures are checked by kind as well as by text.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/net/http.h"
#include "core/net/http_failure.h"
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

// Three GETs and a form POST share one connection, so a change of method does not open another.
// close() drops it but does not reset the counter, which is why the next request brings it to 2.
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
    // The count is 1 and not 2 because it belongs to the connection, and the other time-out was
    // given a new one.
    EXPECT_EQ(client(302).connections_opened(), 1);
}

TEST_F(HttpOverTls, BodiesArriveAsSent) {
    HttpConnection connection;
    // In a form body & separates fields, = splits a name from its value and + stands for a blank.
    // The value comes back unchanged only if these are escaped on the way out.
    const std::string awkward = "a b&c=d+e/é";

    connection.post_form(url(VALIDATE_UPLOAD_PATH), {{"event_code", awkward}, {"email", "x"}});
    EXPECT_EQ(server().requests(VALIDATE_UPLOAD_PATH).at(0)["fields"]["event_code"], awkward);

    std::string photo(300000, '\0');
    // The pattern runs through all 256 byte values, zero and line breaks among them (i = 37 gives
    // 259, stored as 3), so a body handled as text would not arrive whole.
    for (size_t i = 0; i < photo.size(); ++i) photo[i] = static_cast<char>(i * 7);
    const HttpResponse uploaded = connection.post_multipart(
        url(UPLOAD_FILE_PATH), {{"event_code", "12345678"}, {"email", "ph@example.com"}},
        MultipartFile{"file", "IMG 1.jpg", "image/jpeg", photo, {}});
    // The log and file checks below need an accepted upload, so the test stops here otherwise and
    // prints the answer.
    ASSERT_EQ(uploaded.status, 200) << uploaded.body;
    const json logged = server().requests(UPLOAD_FILE_PATH).at(0);
    EXPECT_EQ(logged["file_field"], "file");
    EXPECT_EQ(logged["file_name"], "IMG 1.jpg");
    EXPECT_EQ(logged["content_type"], "image/jpeg");
    EXPECT_EQ(logged["bytes"], photo.size());
    // The server stores a photo under event code, then e-mail, then file name. Only the size is
    // compared here; FilePartIsReadFromDiskAsItIsSent compares the contents.
    const auto stored = server().data_dir() / "12345678" / "ph@example.com" / "IMG 1.jpg";
    EXPECT_EQ(std::filesystem::file_size(stored), photo.size());

    const HttpResponse scanned = connection.post_json(
        url(DRIVE_SCAN_PATH), R"({"event_code": "12345678", "email": "ph@example.com"})");
    EXPECT_EQ(scanned.status, 422);  // folder_url missing: the JSON body was read
    EXPECT_NE(format_error(scanned).find("field required"), std::string::npos) << scanned.body;
    EXPECT_NE(scanned.content_type.find("application/json"), std::string::npos);
}

TEST_F(HttpOverTls, RedirectsAreFollowedOnlyWhenAsked) {
    // Two steps for two clients: the plain one uses up the first and keeps its 302. The follower
    // gets the second, and its follow-up request finds no step left and receives the real health
    // answer.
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

TEST_F(HttpOverTls, RedirectsNeverLeaveHttps) {
    HttpOptions following;
    following.follow_redirects = true;
    for (int status : {301, 302, 303, 307, 308}) {
        // The log is emptied for each status, so that the count at the end of the round covers
        // this round alone.
        server().clear_requests();
        server().script(
            HEALTH_PATH,
            json::array({{{"redirect", "http://127.0.0.1:9/api/health"}, {"status", status}}}));
        HttpConnection follower(following);
        try {
            follower.get(url(HEALTH_PATH));
            // ADD_FAILURE records the error and lets the loop go on to the other statuses, where
            // FAIL would leave the test.
            ADD_FAILURE() << status << ": a redirect to http must fail";
        } catch (const TransportError& failure) {
            // The exact text shows that the redirect itself was refused. An attempt to connect to
            // the http address would have failed with some other message.
            EXPECT_EQ(std::string(failure.what()), REFUSED_REDIRECT_MESSAGE) << status;
            EXPECT_EQ(failure.kind(), FailureKind::permanent) << status;
        }
        EXPECT_EQ(server().requests(HEALTH_PATH).size(), 1u) << status;
    }
}

// A service that drips bytes steadily (far above stall detection's 1 byte a second) never trips
// stall detection; only the deadline of the whole exchange ends it.
TEST_F(HttpOverTls, DrippingAnswerEndsAtTheDeadline) {
    HttpOptions options;
    options.timeout_seconds = 1;
    using Request = std::function<void(HttpConnection&)>;
    // The same deadline has to end a GET and a form POST, so both run through the same checks.
    const std::vector<std::pair<const char*, Request>> requests = {
        {HEALTH_PATH, [&](HttpConnection& c) { c.get(url(HEALTH_PATH)); }},
        {VALIDATE_UPLOAD_PATH,
         [&](HttpConnection& c) {
             c.post_form(url(VALIDATE_UPLOAD_PATH),
                         {{"event_code", "12345678"}, {"email", "ph@example.com"}});
         }},
    };
    for (const auto& [path, request] : requests) {
        server().script(path, json::array({{{"drip", 20}}}));
        HttpConnection connection(options);
        const auto start = std::chrono::steady_clock::now();
        try {
            request(connection);
            ADD_FAILURE() << path << ": a dripping answer must time out";
        } catch (const TransportError& failure) {
            EXPECT_NE(std::string(failure.what()).find("timed out"), std::string::npos)
                << failure.what();
            EXPECT_EQ(failure.kind(), FailureKind::transient);
        }
        const auto took = std::chrono::steady_clock::now() - start;
        // The lower bound proves that the deadline ended the request and not some earlier error;
        // 950 ms leaves 50 ms of slack below the 1 s limit. The upper bound is loose to allow for
        // a slow machine.
        EXPECT_GE(took, std::chrono::milliseconds(950)) << path;
        EXPECT_LT(took, std::chrono::seconds(5)) << path;
    }

    server().script(HEALTH_PATH, json::array({{{"drip", 20}}}));
    EXPECT_THROW(check_api_health(server().settings(), 1), Failure);
}

// Cancel stops a request under way within a poll of libcurl's progress callback, but a photo
// whose body went out whole gets a moment for its answer: what became of it must be known.
TEST_F(HttpOverTls, CancelStopsARequestUnderWayButNotAPhotoAlreadySent) {
    HttpOptions options;
    options.timeout_seconds = 60;  // far beyond the test: only Cancel can end the drip
    HttpConnection dripping(options);
    bool dripping_started = false;
    // The check asks for cancelling only once the server's log holds the request, so the request
    // is known to be under way. After the first true the flag stays set and the log is not asked
    // again.
    dripping.set_cancel_check([&] {
        dripping_started = dripping_started || !server().requests(HEALTH_PATH).empty();
        return dripping_started;
    });
    server().script(HEALTH_PATH, json::array({{{"drip", 4}}}));
    EXPECT_THROW(dripping.get(url(HEALTH_PATH)), Cancelled);
    // The old check would go on returning true and cancel the next request too, so it is removed
    // first. The GET then shows that the connection object survives a Cancelled.
    dripping.set_cancel_check({});
    EXPECT_EQ(dripping.get(url(HEALTH_PATH)).status, 200);

    // Cancel is pressed once the service has the whole body (its log holds the request), while
    // the answer is held back.
    server().script(UPLOAD_FILE_PATH, json::array({{{"delay_ms", 400}}}));
    HttpConnection sending(options);
    // Atomic because the presser thread writes it while the cancel check reads it during the
    // upload.
    std::atomic<bool> pressed{false};
    sending.set_cancel_check([&] { return pressed.load(); });
    // A second thread is needed because post_multipart blocks this one until the answer is in. It
    // looks at the log every 20 ms and presses Cancel as soon as the upload appears there.
    std::thread presser([&] {
        while (server().requests(UPLOAD_FILE_PATH).empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        pressed = true;
    });
    const std::string photo(256 * 1024, 'p');
    const HttpResponse answer = sending.post_multipart(
        url(UPLOAD_FILE_PATH), {{"event_code", "12345678"}, {"email", "ph@example.com"}},
        MultipartFile{"file", "held.jpg", "image/jpeg", photo, {}});
    // Read before join(): once the presser has finished the flag is true in any case, and the
    // check below would prove nothing.
    const bool pressed_before_the_answer = pressed;
    presser.join();
    EXPECT_TRUE(pressed_before_the_answer);
    // The upload reports success although Cancel was pressed while its answer was still held back.
    EXPECT_LT(answer.status, 300) << answer.body;
}

TEST_F(HttpOverTls, AnswersLargerThanTheLimitStopEarly) {
    HttpOptions small;
    // 1024 * 1024 bytes is the "1 MB" that the failure text below has to name.
    small.max_answer_bytes = 1024 * 1024;
    server().script(HEALTH_PATH, json::array({{{"endless", "application/json"}}}));
    HttpConnection connection(small);
    try {
        connection.get(url(HEALTH_PATH));
        FAIL() << "an endless answer must fail";
    } catch (const TransportError& failure) {
        EXPECT_NE(std::string(failure.what()).find("larger than the 1 MB"), std::string::npos)
            << failure.what();
        // Too large an answer is a permanent failure, while the time-out in the test above is a
        // transient one.
        EXPECT_EQ(failure.kind(), FailureKind::permanent);
    }
    // The connection is usable afterwards.
    EXPECT_EQ(connection.get(url(HEALTH_PATH)).status, 200);

    // The service queries keep their own limit.
    server().script(VALIDATE_UPLOAD_PATH, json::array({{{"endless", "application/json"}}}));
    try {
        // No limit is passed in here, so the 16 MB in the text comes from the query itself.
        validate_upload(server().settings(), "12345678", "ph@example.com");
        FAIL() << "an endless validation answer must fail";
    } catch (const Failure& failure) {
        EXPECT_NE(std::string(failure.what()).find("larger than the 16 MB"), std::string::npos)
            << failure.what();
    }
}

TEST_F(HttpOverTls, FilePartIsReadFromDiskAsItIsSent) {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / "lumora-http-file-part.jpg";
    std::string photo(700000, '\0');
    for (size_t i = 0; i < photo.size(); ++i) photo[i] = static_cast<char>(i * 13);
    {
        // The inner scope closes the stream, which writes out its buffer; without it the upload
        // could read a file that is still short.
        std::ofstream out(file, std::ios::binary);
        out.write(photo.data(), static_cast<std::streamsize>(photo.size()));
    }
    const FormFields fields = {{"event_code", "12345678"}, {"email", "ph@example.com"}};
    HttpConnection connection;
    // The content member is left empty and the path is given instead, so the part's bytes have to
    // come from the file.
    const HttpResponse answer =
        connection.post_multipart(url(UPLOAD_FILE_PATH), fields,
                                  MultipartFile{"file", "from disk.jpg", "image/jpeg", {}, file});
    EXPECT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(answer.method, "POST");
    std::ifstream stored(server().data_dir() / "12345678" / "ph@example.com" / "from disk.jpg",
                         std::ios::binary);
    // Compares every byte, so a chunk lost, doubled or changed while reading from disk would show.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stored), {}), photo);

    // Removing the file tidies up and also sets the stage for the next step, which sends the same
    // path again.
    std::filesystem::remove(file);
    try {
        connection.post_multipart(url(UPLOAD_FILE_PATH), fields,
                                  MultipartFile{"file", "gone.jpg", "image/jpeg", {}, file});
        FAIL() << "a missing file must fail";
    } catch (const Failure& failure) {
        // This is the system's own text for a missing file, passed on without any addition.
        EXPECT_EQ(std::string(failure.what()), "No such file or directory");
    }
}

TEST_F(HttpOverTls, UntrustedServerFailsWithAnSslText) {
    // The system's trust store does not know the test CA.
    const std::filesystem::path system_bundle = "/etc/ssl/certs/ca-certificates.crt";
    // Without the bundle the request would fail because of an unreadable CA file, which is the
    // case of the next test and not the one meant here.
    if (!std::filesystem::exists(system_bundle)) GTEST_SKIP() << "no system CA bundle";
    HttpOptions options;
    options.ca_file = system_bundle.string();
    HttpConnection connection(options);
    try {
        connection.get(url(HEALTH_PATH));
        FAIL() << "an untrusted certificate must fail";
    } catch (const TransportError& failure) {
        std::string text = failure.what();
        // Lower-casing makes the prefix check independent of how "SSL" is written. The cast to
        // unsigned char is needed because tolower is undefined for negative values, which a plain
        // char may hold.
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_TRUE(text.starts_with("ssl")) << failure.what();
        EXPECT_EQ(failure.kind(), FailureKind::transient);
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
        // Permanent, unlike the untrusted certificate above, which is transient: here the fault
        // lies in a local setting.
        EXPECT_EQ(failure.kind(), FailureKind::permanent) << failure.what();
    }
}

}  // namespace
}  // namespace lumora
