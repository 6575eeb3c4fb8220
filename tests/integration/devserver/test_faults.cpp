// The devserver's scripted faults: each kind does what it says, and the request log records it.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <future>
#include <thread>

#include "devserver_client.h"

namespace lumora::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Members are built in this order and destroyed in reverse, so the client can be made from a
// running server and is gone before it stops. googletest builds a new fixture for each test, so no
// script or log entry carries over.
class DevServerFaults : public ::testing::Test {
  protected:
    DevServer server;
    std::unique_ptr<httplib::SSLClient> client = client_for(server, 5);
};

TEST_F(DevServerFaults, StatusSequenceThenSuccess) {
    // Each request to the path uses up one step, in order. With two steps, the third request finds
    // none left and gets the normal answer, hence 503, 503, 200.
    server.script("/api/health", {{{"status", 503}}, {{"status", 503}}});
    std::vector<int> statuses;
    for (int i = 0; i < 3; ++i) statuses.push_back(client->Get("/api/health")->status);
    EXPECT_EQ(statuses, (std::vector<int>{503, 503, 200}));
    auto log = server.requests("/api/health");
    ASSERT_EQ(log.size(), 3u);
    // A log entry keeps the step that shaped its answer, as it was scripted; a request answered
    // normally has null there.
    EXPECT_EQ(log[0]["fault"], nlohmann::json({{"status", 503}}));
    EXPECT_TRUE(log[2]["fault"].is_null());
}

TEST_F(DevServerFaults, AnswerShapingSteps) {
    struct Case {
        const char* what;
        nlohmann::json step;
        int status;
        std::string body;  // exact body, or "" to skip
        std::string content_type;
    };
    const Case cases[] = {
        {"status with default detail",
         {{"status", 500}},
         500,
         R"({"detail":"Injected fault: HTTP 500"})",
         "application/json"},
        {"status with a detail list",
         {{"status", 422}, {"detail", {{{"msg", "bad"}}}}},
         422,
         R"({"detail":[{"msg":"bad"}]})",
         "application/json"},
        {"status with a raw body",
         {{"status", 502}, {"body", "<h1>x</h1>"}, {"content_type", "text/html"}},
         502,
         "<h1>x</h1>",
         "text/html"},
        {"empty body", {{"empty", true}}, 200, "", "application/json"},
        {"not JSON", {{"not_json", true}}, 200, "", "text/html"},
        {"pass", {{"pass", true}}, 200, R"({"status":"ok"})", "application/json"},
    };
    for (const auto& c : cases) {
        // The explicit array() matters: a brace list around a single json value may be read as a
        // copy of that value instead of a list of one step.
        server.script("/api/health", nlohmann::json::array({c.step}));
        auto result = client->Get("/api/health");
        // A result without a response must not be dereferenced, so this ends the test before the
        // checks below read it.
        ASSERT_TRUE(result) << c.what;
        EXPECT_EQ(result->status, c.status) << c.what;
        // An empty expected body means "do not compare", except in the case whose step asks for an
        // empty body. The page that is not JSON thus goes unchecked here, and is tested for not
        // parsing below.
        if (!c.body.empty() || c.step.contains("empty")) {
            EXPECT_EQ(result->body, c.body) << c.what;
        }
        EXPECT_EQ(result->get_header_value("Content-Type"), c.content_type) << c.what;
        if (c.step.contains("not_json")) {
            EXPECT_FALSE(nlohmann::json::accept(result->body)) << c.what;
        }
    }
}

// Answers that never end: the client decides when it has seen enough.
TEST_F(DevServerFaults, EndlessAndDrippingBodiesKeepComing) {
    struct Case {
        const char* what;
        nlohmann::json step;
        // The receiver asks for more until this many bytes have come, then stops the transfer.
        std::size_t enough;
        std::string content_type;
        std::string opening;
        // At 20 bytes a second six bytes take 300 ms, so the drip case holds as long as no more
        // than 18 of its 24 bytes come with the opening.
        Clock::duration at_least;
    };
    const Case cases[] = {
        {"endless image",
         {{"endless", "image/jpeg"}},
         4 * 1024 * 1024,
         "image/jpeg",
         "\xFF\xD8\xFF",
         Clock::duration::zero()},
        {"endless JSON",
         {{"endless", "application/json"}},
         1024 * 1024,
         "application/json",
         "{\"filenames\"",
         Clock::duration::zero()},
        // The opening arrives at once, then 20 bytes a second.
        {"drip",
         {{"drip", 20}},
         24,
         "application/json",
         "{\"detail\"",
         std::chrono::milliseconds(300)},
    };
    for (const auto& c : cases) {
        server.script("/api/health", nlohmann::json::array({c.step}));
        std::string received;
        std::string type;
        const auto start = Clock::now();
        // The first handler runs once the headers are in, the second for each piece of the body.
        // Returning false from the second ends the request, so what was seen is kept in the
        // captured variables and not read from the result.
        auto result = client->Get(
            "/api/health",
            [&](const httplib::Response& response) {
                type = response.get_header_value("Content-Type");
                return true;
            },
            [&](const char* data, std::size_t length) {
                received.append(data, length);
                return received.size() < c.enough;
            });
        EXPECT_GE(received.size(), c.enough) << c.what;
        EXPECT_EQ(received.substr(0, c.opening.size()), c.opening) << c.what;
        EXPECT_EQ(type, c.content_type) << c.what;
        EXPECT_GE(Clock::now() - start, c.at_least) << c.what;
        client = client_for(server, 5);  // the stopped answer ended that connection
    }
    EXPECT_EQ(client->Get("/api/health")->status, 200);
}

// Body bytes sent after a 304 would stay in the connection and be taken for the start of the next
// answer, which is why a second request follows on the same client.
TEST_F(DevServerFaults, NotModifiedCarriesNoBody) {
    server.script("/api/health", nlohmann::json::array({{{"status", 304}}}));
    auto first = client->Get("/api/health");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 304);
    EXPECT_TRUE(first->body.empty());
    // The same connection goes on cleanly.
    EXPECT_EQ(client->Get("/api/health")->status, 200);
}

TEST_F(DevServerFaults, RedirectPointsElsewhere) {
    // Without a status of its own a redirect step answers 302; the second step asks for 307, which
    // obliges a client to repeat the same method and body.
    server.script(UPLOAD, {{{"redirect", "/api/health"}}, {{"redirect", UPLOAD}, {"status", 307}}});
    auto first = upload(*client, EVENT, EMAIL, "r.jpg", "bytes");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 302);
    EXPECT_EQ(first->get_header_value("Location"), "/api/health");

    // A client that follows a 307 sends the upload again and it is stored.
    client->set_follow_location(true);
    auto second = upload(*client, EVENT, EMAIL, "r.jpg", "bytes");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, 200);
    // Three uploads reach the service: the one answered 302, the one answered 307, and the one
    // sent again after the 307.
    EXPECT_EQ(server.requests(UPLOAD).size(), 3u);
    EXPECT_EQ(server.uploaded_names(EVENT, EMAIL), std::vector<std::string>{"r.jpg"});
}

TEST_F(DevServerFaults, DelayComesBeforeTheNormalAnswer) {
    server.script("/api/health", {{{"delay_ms", 300}}});
    auto start = Clock::now();
    auto result = client->Get("/api/health");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(300));
}

TEST_F(DevServerFaults, DropClosesWithoutAnAnswerAndTheNextRequestWorks) {
    server.script(UPLOAD, {{{"drop", true}}});
    auto dropped = upload(*client, EVENT, EMAIL, "d.jpg", "bytes");
    // The result holds no response when the connection closes early, and then converts to false.
    EXPECT_FALSE(dropped);
    auto next = upload(*client, EVENT, EMAIL, "d.jpg", "bytes");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status, 200);
    // Both were logged with their fields, the dropped one with its fault.
    auto log = server.requests(UPLOAD);
    // Exactly two entries also show that the client did not quietly send the dropped upload again.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0]["fault"], nlohmann::json({{"drop", true}}));
    // The form field is in the log, so the request was read before the connection was closed.
    EXPECT_EQ(log[0]["fields"]["email"], EMAIL);
}

TEST_F(DevServerFaults, StallNeverAnswersButOthersAreServed) {
    server.script("/api/health", {{{"stall", true}}});
    auto stalled = std::async(std::launch::async, [&] {
        // The stalled request needs a client of its own, since the fixture's client is used for
        // another request at the same time.
        auto own = client_for(server, 2);
        return static_cast<bool>(own->Get("/api/health"));
    });
    // Gives the stalled request time to take the one scripted step. If the other request came
    // first, it would be the one to stall.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto other = client->Get("/api/health");  // another connection meanwhile
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 200);
    EXPECT_FALSE(stalled.get());  // the stalled request timed out
}

// Uses no fixture, because the test ends the server process itself.
TEST(DevServerStop, SigtermEndsTheServerCleanlyWhileAnAnswerIsStalled) {
    DevServer server;
    server.script("/api/health", {{{"stall", true}}});
    auto stalled = std::async(std::launch::async, [&] {
        // The long timeout keeps this request open while the server is told to end.
        auto own = client_for(server, 30);
        return static_cast<bool>(own->Get("/api/health"));
    });
    // The signal must come while an answer is owed, so wait until the log shows the request.
    while (server.requests("/api/health").empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(::kill(server.pid(), SIGTERM), 0);
    int status = 0;
    auto start = Clock::now();
    while (::waitpid(server.pid(), &status, WNOHANG) == 0 &&
           Clock::now() - start < std::chrono::seconds(10)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(WIFEXITED(status)) << "the server did not end by itself";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(stalled.get());
}

TEST_F(DevServerFaults, RandomFaultsAreSeededAndResetClearsThem) {
    auto statuses = [&] {
        std::vector<int> seen;
        for (int i = 0; i < 20; ++i) seen.push_back(client->Get("/api/health")->status);
        return seen;
    };
    // About half the requests get one of the two faults, chosen from seed 7. Setting the same
    // faults again below starts the sequence over; without that call the next twenty answers would
    // continue it.
    server.random_faults("/api/health", 0.5, {{{"status", 503}}, {{"status", 500}}}, 7);
    auto first = statuses();
    server.random_faults("/api/health", 0.5, {{{"status", 503}}, {{"status", 500}}}, 7);
    EXPECT_EQ(statuses(), first);  // same seed, same faults
    // Some answers must be normal and some must be faults, so neither a rate of none nor of all
    // would pass. The seed is fixed, so this does not vary from run to run.
    EXPECT_GT(std::count(first.begin(), first.end(), 200), 0);
    EXPECT_LT(std::count(first.begin(), first.end(), 200), 20);

    // This step is never used before the reset. Twenty normal answers then show that the reset
    // clears both the script and the random faults.
    server.script("/api/health", {{{"status", 503}}});
    server.reset_faults();
    EXPECT_EQ(statuses(), std::vector<int>(20, 200));
}

TEST_F(DevServerFaults, RequestLogRecordsFieldsFilesAndJson) {
    ASSERT_EQ(
        upload(*client, EVENT, EMAIL, "photo.png", std::string(4321, 'z'), "image/png")->status,
        200);
    // This post has a JSON body, so its values are logged under "json", while the upload's form
    // values are under "fields" and its file is described by entries of its own.
    post_json(*client, DRIVE_SCAN, {{"event_code", EVENT}, {"email", EMAIL}, {"folder_url", "x"}});
    auto log = server.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0]["path"], UPLOAD);
    EXPECT_EQ(log[0]["method"], "POST");
    EXPECT_EQ(log[0]["fields"], nlohmann::json({{"event_code", EVENT}, {"email", EMAIL}}));
    EXPECT_EQ(log[0]["file_field"], "file");
    EXPECT_EQ(log[0]["file_name"], "photo.png");
    EXPECT_EQ(log[0]["content_type"], "image/png");
    EXPECT_EQ(log[0]["bytes"], 4321);
    EXPECT_TRUE(log[0]["time"].is_number());
    EXPECT_EQ(log[1]["json"]["folder_url"], "x");
    server.clear_requests();
    EXPECT_TRUE(server.requests().empty());
}

// The helper turns a refusal into an exception. The three inputs are an unknown kind of step, a
// status below HTTP's lowest code of 100, and a rate above 1.
TEST_F(DevServerFaults, BadScriptsAreRefused) {
    EXPECT_THROW(server.script("/api/health", {{{"explode", true}}}), std::runtime_error);
    EXPECT_THROW(server.script("/api/health", {{{"status", 99}}}), std::runtime_error);
    EXPECT_THROW(server.random_faults("/api/health", 2.0, {{{"status", 500}}}, 1),
                 std::runtime_error);
}

TEST(DevServerFaultFile, FaultsScriptedAtStartApply) {
    DevServerOptions options;
    // Maps each path to its steps, which are used up like those set at run time: one 503, then the
    // normal answer.
    options.faults_json = R"({"scripts": {"/api/health": [{"status": 503}]}})";
    DevServer server(options);
    auto client = client_for(server);
    EXPECT_EQ(client->Get("/api/health")->status, 503);
    EXPECT_EQ(client->Get("/api/health")->status, 200);
}

TEST(DevServerBandwidth, UploadCapSlowsUploads) {
    DevServerOptions options;
    options.bandwidth_bytes_per_second = 200 * 1024;
    DevServer server(options);
    auto client = client_for(server);
    auto start = Clock::now();
    auto result = upload(*client, EVENT, EMAIL, "big.jpg", std::string(300 * 1024, 'b'));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    // 300 KiB at 200 KiB a second takes about 1.5 s; the bound of 1 s leaves room for what passes
    // before the cap takes hold.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1000));

    // The cap can change while the server runs.
    server.set_bandwidth(50 * 1024);
    start = Clock::now();
    ASSERT_EQ(upload(*client, EVENT, EMAIL, "big2.jpg", std::string(64 * 1024, 'b'))->status, 200);
    // 64 KiB at 50 KiB a second takes about 1.28 s. At the earlier cap it would take about 0.32 s,
    // so the bound tells the two apart.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1200));
}

}  // namespace
}  // namespace lumora::testing
