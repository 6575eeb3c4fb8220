// The devserver's API endpoints over real TLS: main paths and error answers.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "devserver_client.h"

namespace lumora::testing {
namespace {

namespace fs = std::filesystem;

// gtest builds a new fixture for each test, so each has its own server and can count stored names
// and logged requests from zero. The client is declared second because it needs the server's port.
class DevServerEndpoints : public ::testing::Test {
  protected:
    DevServer server;
    std::unique_ptr<httplib::SSLClient> client = client_for(server);
};

TEST_F(DevServerEndpoints, HealthAnswersOkOverVerifiedTls) {
    auto result = client->Get("/api/health");
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(body_json(result), nlohmann::json({{"status", "ok"}}));
}

TEST_F(DevServerEndpoints, ValidateUploadAnswersTheAssignment) {
    ASSERT_EQ(upload(*client, EVENT, EMAIL, "A.jpg", "jpeg bytes")->status, 200);

    // E-mail addresses match in any letter case.
    auto result =
        post_form(*client, VALIDATE, {{"event_code", EVENT}, {"email", "PH@Example.com"}});
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 200) << result->body;
    auto body = body_json(result);
    EXPECT_EQ(body["event_name"], "Test Event");
    EXPECT_EQ(body["photographer_name"], "Pat Photographer");
    EXPECT_EQ(body["photo_quality"], "2mb");
    EXPECT_EQ(body["uploaded_filenames"], nlohmann::json::array({"A.jpg"}));

    // This event has no quality set, and the member must be absent, not null. The list is empty
    // although the same photographer just uploaded A.jpg to EVENT, so names are kept per event.
    auto no_quality = post_form(*client, VALIDATE, {{"event_code", "44444444"}, {"email", EMAIL}});
    ASSERT_EQ(no_quality->status, 200);
    EXPECT_FALSE(body_json(no_quality).contains("photo_quality"));
    EXPECT_EQ(body_json(no_quality)["uploaded_filenames"], nlohmann::json::array());
}

TEST_F(DevServerEndpoints, AssignmentErrorsAnswerADetailText) {
    struct Case {
        const char* what;
        const char* event_code;
        const char* email;
        int status;
        const char* detail;
    };
    // Each row breaks one input and keeps the others good. "1234" must fail on its form with 400
    // before any lookup could answer 404.
    const Case cases[] = {
        {"unknown event", "99999999", EMAIL, 404, "Event not found"},
        {"not eight digits", "1234", EMAIL, 400, "Event code must be 8 digits"},
        {"unknown photographer", EVENT, "nobody@example.com", 404, "Photographer not found"},
    };
    for (const auto& c : cases) {
        for (const char* path : {VALIDATE, UPLOADED}) {
            auto result =
                post_form(*client, path, {{"event_code", c.event_code}, {"email", c.email}});
            ASSERT_TRUE(result) << c.what;
            EXPECT_EQ(result->status, c.status) << c.what << " on " << path;
            EXPECT_EQ(body_json(result)["detail"], c.detail) << c.what << " on " << path;
        }
        // The upload route takes multipart data instead of a form, so the same assignment rules
        // are checked there separately.
        auto sent = upload(*client, c.event_code, c.email, "x.jpg", "bytes");
        EXPECT_EQ(sent->status, c.status) << c.what << " on upload";
    }
}

TEST(DevServerStore, PhotographerNotAssignedIsRefused) {
    DevServerOptions options;
    // The event and the photographer both exist and only the link between them is missing. That is
    // why the answer is 403 and not one of the 404s for an unknown event or person.
    options.store_json = R"({"events": [{"code": "10000000", "name": "E"}],
        "photographers": [{"email": "a@example.com", "name": "A"}], "assignments": []})";
    DevServer server(options);
    auto client = client_for(server);
    auto result =
        post_form(*client, VALIDATE, {{"event_code", "10000000"}, {"email", "a@example.com"}});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 403);
    EXPECT_EQ(body_json(result)["detail"], "Photographer is not assigned to this event");
}

TEST_F(DevServerEndpoints, MissingFieldsAnswer422WithAFastApiList) {
    auto result = post_form(*client, VALIDATE, {{"email", EMAIL}});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 422);
    auto detail = body_json(result)["detail"];
    ASSERT_TRUE(detail.is_array());
    ASSERT_EQ(detail.size(), 1u);
    EXPECT_EQ(detail[0]["loc"], nlohmann::json::array({"body", "event_code"}));
    EXPECT_EQ(detail[0]["msg"], "field required");

    // An upload without a file part lists the file as missing.
    httplib::MultipartFormDataItems items = {{"event_code", EVENT, "", ""}};
    auto no_file = client->Post(UPLOAD, items);
    ASSERT_TRUE(no_file);
    EXPECT_EQ(no_file->status, 422);
    std::vector<std::string> missing;
    // The parsed body needs a name of its own. Looping directly over body_json(no_file)["detail"]
    // would keep a reference into a temporary that is destroyed before the first pass.
    const auto no_file_body = body_json(no_file);
    // loc is a pair such as ["body", "email"], so index 1 is the field name. event_code was sent
    // and must not appear.
    for (const auto& problem : no_file_body["detail"]) missing.push_back(problem["loc"][1]);
    EXPECT_EQ(missing, (std::vector<std::string>{"email", "file"}));
}

TEST_F(DevServerEndpoints, BadInputGets4xxWithJsonDetailAndTheServerStaysUp) {
    struct Case {
        const char* what;
        const char* path;
        std::string body;
        const char* content_type;
    };
    const Case cases[] = {
        {"JSON that does not parse", DRIVE_SCAN, "{\"event_code\": ", "application/json"},
        {"JSON that is not an object", DRIVE_FILE, "[1, 2]", "application/json"},
        {"JSON member of the wrong type", DRIVE_SCAN,
         R"({"event_code": ["x"], "email": "a", "folder_url": "b"})", "application/json"},
        {"multipart without a boundary", UPLOAD, "garbage", "multipart/form-data"},
        {"multipart cut short", UPLOAD, "--xyz\r\nContent-Disposition: form-data; name=\"email\"",
         "multipart/form-data; boundary=xyz"},
        {"form that is not a form", VALIDATE, "%%%&&&===", "application/x-www-form-urlencoded"},
        {"unknown path", "/api/photographer/nothing", "{}", "application/json"},
    };
    for (const auto& c : cases) {
        auto result = client->Post(c.path, c.body, c.content_type);
        ASSERT_TRUE(result) << c.what << ": " << httplib::to_string(result.error());
        EXPECT_GE(result->status, 400) << c.what;
        EXPECT_LT(result->status, 500) << c.what;
        nlohmann::json body;
        // body_json throws on text that is not JSON, so this catches a plain-text or HTML error
        // page and prints it.
        ASSERT_NO_THROW(body = body_json(result)) << c.what << ": " << result->body;
        EXPECT_TRUE(body.contains("detail")) << c.what;
        // After a malformed request the server may close the connection or leave it in an unclear
        // state, and that must not colour the next result.
        client = client_for(server);  // a fresh connection for the next case
    }
    EXPECT_EQ(client->Get("/api/health")->status, 200);
}

TEST_F(DevServerEndpoints, UploadStoresTheFileAndListsItsBaseName) {
    const std::string bytes(100000, 'x');
    auto result = upload(*client, EVENT, EMAIL, "IMG_0001.jpg", bytes);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 200) << result->body;

    // Files are kept as event code, then e-mail address, then base name. Other tests here build
    // the same path by hand, so a change of layout touches them too.
    fs::path stored = server.data_dir() / EVENT / EMAIL / "IMG_0001.jpg";
    ASSERT_TRUE(fs::exists(stored));
    EXPECT_EQ(fs::file_size(stored), bytes.size());

    auto names = post_form(*client, UPLOADED, {{"event_code", EVENT}, {"email", EMAIL}});
    ASSERT_EQ(names->status, 200);
    EXPECT_EQ(body_json(names), nlohmann::json({{"filenames", {"IMG_0001.jpg"}}}));
    // The fixture's own view has to agree with the disk and with the endpoint checked above.
    EXPECT_EQ(server.uploaded_names(EVENT, EMAIL), std::vector<std::string>{"IMG_0001.jpg"});
}

TEST_F(DevServerEndpoints, SameNameIsStoredAgain) {
    ASSERT_EQ(upload(*client, EVENT, EMAIL, "a.jpg", "first")->status, 200);
    ASSERT_EQ(upload(*client, EVENT, EMAIL, "a.jpg", "second!")->status, 200);
    EXPECT_EQ(server.requests(UPLOAD).size(), 2u);
    // "second!" has 7 bytes and "first" has 5, so 7 means the second upload replaced the first.
    // Keeping the old file would give 5 and appending would give 12. The log holds two requests
    // while the name is listed once.
    EXPECT_EQ(fs::file_size(server.data_dir() / EVENT / EMAIL / "a.jpg"), 7u);
    EXPECT_EQ(server.uploaded_names(EVENT, EMAIL), std::vector<std::string>{"a.jpg"});
}

TEST_F(DevServerEndpoints, UploadNamesCannotLeaveTheDataFolder) {
    struct Case {
        const char* sent;
        const char* stored;  // null = refused
    };
    // Only the part after the last slash or backslash is kept, so "sub\win.jpg" is stored as
    // win.jpg. ".." is no file name, and "folder/" has nothing after its slash, so both are
    // refused instead of being stored under an invented name.
    const Case cases[] = {
        {"../../escape.jpg", "escape.jpg"},
        {"/etc/passwd.jpg", "passwd.jpg"},
        {"sub\\win.jpg", "win.jpg"},
        {"..", nullptr},
        {"folder/", nullptr},
    };
    for (const auto& c : cases) {
        auto result = upload(*client, EVENT, EMAIL, c.sent, "bytes");
        ASSERT_TRUE(result) << c.sent;
        if (c.stored) {
            EXPECT_EQ(result->status, 200) << c.sent;
            EXPECT_TRUE(fs::exists(server.data_dir() / EVENT / EMAIL / c.stored)) << c.sent;
        } else {
            EXPECT_EQ(result->status, 400) << c.sent;
            EXPECT_TRUE(body_json(result).contains("detail")) << c.sent;
        }
    }
    // Nothing was written anywhere but in the photographer's folder.
    for (const auto& entry : fs::recursive_directory_iterator(server.data_dir().parent_path())) {
        if (!entry.is_regular_file()) continue;
        auto relative = entry.path().lexically_relative(server.data_dir());
        // A path outside the data folder starts with ".." when made relative to it: store.json
        // next to it becomes "../store.json". That file is the one exception allowed.
        bool in_store = relative.begin() != relative.end() && *relative.begin() != "..";
        EXPECT_TRUE(in_store || entry.path().filename() == "store.json") << entry.path();
    }
}

TEST_F(DevServerEndpoints, NamesThatAreNotUtf8NeverBreakLaterAnswers) {
    // The bytes ff and fe cannot occur in UTF-8, while JSON text must be UTF-8, so a stored name
    // like this could spoil later answers that list it.
    auto refused = upload(*client, EVENT, EMAIL, "IMG_\xff\xfe.jpg", "bytes");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400) << refused->body;

    // One that reached the data folder another way is listed with a replacement character.
    fs::create_directories(server.data_dir() / EVENT / EMAIL);
    // Written straight to disk, past the upload check. The folder is created first because a
    // stream does not make missing directories.
    std::ofstream(server.data_dir() / EVENT / EMAIL / "old\xe9.jpg") << "x";
    for (const char* path : {VALIDATE, UPLOADED}) {
        auto answer = post_form(*client, path, {{"event_code", EVENT}, {"email", EMAIL}});
        ASSERT_TRUE(answer) << path;
        EXPECT_EQ(answer->status, 200) << path << ": " << answer->body;
        // The bytes ef bf bd are U+FFFD in UTF-8, so the single bad byte e9 turns into one
        // replacement character and the rest of the name survives.
        EXPECT_NE(answer->body.find("old\xef\xbf\xbd.jpg"), std::string::npos) << answer->body;
    }
    // Only the refused upload is counted, since the second file never came through the API. Its
    // log entry must be readable in spite of the bad name.
    EXPECT_EQ(server.requests(UPLOAD).size(), 1u);  // the log reads back too
}

TEST_F(DevServerEndpoints, UploadsGoThroughDiskAndLeaveNothingAside) {
    std::string photo(3 * 1024 * 1024, '\0');
    // 31 is odd, so the pattern 0, 31, 62 and so on runs through all 256 byte values before it
    // repeats. Zero bytes and line breaks are thus included, which text handling would damage.
    for (std::size_t i = 0; i < photo.size(); ++i) photo[i] = static_cast<char>(i * 31);
    ASSERT_EQ(upload(*client, EVENT, EMAIL, "big.jpg", photo)->status, 200);
    std::ifstream stored(server.data_dir() / EVENT / EMAIL / "big.jpg", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stored), {}), photo);

    // Refused after its bytes were read: an unknown assignment, a bad name.
    EXPECT_EQ(upload(*client, EVENT, "stranger@example.com", "a.jpg", photo)->status, 404);
    EXPECT_EQ(upload(*client, EVENT, EMAIL, "..", photo)->status, 400);
    // fs::is_empty throws when the path does not exist, so the folder must still be there with no
    // files in it, after one stored upload and two refused ones.
    EXPECT_TRUE(fs::is_empty(server.data_dir() / ".incoming"));
}

TEST(DevServerRequestLog, KeepsOnlyTheLatestRequests) {
    DevServerOptions options;
    options.request_log_limit = 3;
    DevServer server(options);
    auto client = client_for(server);
    // Five requests meet a limit of three. The two health checks come first, so they are the ones
    // dropped and the log holds just the VALIDATE calls.
    for (int i = 0; i < 2; ++i) ASSERT_EQ(client->Get("/api/health")->status, 200);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(post_form(*client, VALIDATE, {{"event_code", EVENT}, {"email", EMAIL}}));
    }
    const nlohmann::json log = server.requests();
    ASSERT_EQ(log.size(), 3u);
    for (const auto& entry : log) EXPECT_EQ(entry["path"], VALIDATE);
}

TEST_F(DevServerEndpoints, ServesManyConnectionsAtOnce) {
    constexpr int CLIENTS = 12;
    constexpr int EACH = 3;
    std::vector<std::thread> threads;
    // Each thread writes only its own element, so the counts need no lock. Plain int elements
    // matter here: std::vector<bool> packs its flags together, and neighbouring threads would then
    // race.
    std::vector<int> ok(CLIENTS, 0);
    for (int i = 0; i < CLIENTS; ++i) {
        // i is captured by value because the loop changes it while the threads run. The rest is
        // captured by reference and outlives them, since they are joined below.
        threads.emplace_back([&, i] {
            auto own = client_for(server);  // one kept-alive connection per thread
            for (int n = 0; n < EACH; ++n) {
                // The names run from c0_0.jpg to c11_2.jpg, all different. A repeated name would
                // replace a file and make the final count fall short of 36.
                std::string name = "c" + std::to_string(i) + "_" + std::to_string(n) + ".jpg";
                auto result = upload(*own, EVENT, EMAIL, name, std::string(20000, 'p'));
                if (result && result->status == 200) ++ok[i];
            }
        });
    }
    // The join must come before the counts are read, or the reads would race with the threads
    // still adding to them.
    for (auto& thread : threads) thread.join();
    for (int i = 0; i < CLIENTS; ++i) EXPECT_EQ(ok[i], EACH) << "client " << i;
    EXPECT_EQ(server.uploaded_names(EVENT, EMAIL).size(), std::size_t{CLIENTS * EACH});
}

}  // namespace
}  // namespace lumora::testing
