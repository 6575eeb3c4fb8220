/*
 * Runs the health check, the upload validation and the uploaded-name queries against a live local
 * service and checks how they behave on good, broken and missing answers. A test scripts faults
 * for a path, calls the client function, then compares both the result and the requests the
 * service logged. Scripted faults are used up in order, one per request, and with none left the
 * service answers normally. Stored photos outlast a test, unlike faults and the log, so the tests
 * that compare names must mind what earlier ones left on disk.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "core/net/service.h"
#include "support/shared_devserver_test.h"

namespace lumora {
namespace {

using lumora::testing::DevServer;
using lumora::testing::SharedDevServerTest;
using nlohmann::json;

// The service knows this code as "Test Event", while 87654321 is answered with "Event not found".
// The code and the email also name the folders under data_dir() where an uploaded photo lies.
constexpr const char* EVENT = "12345678";
constexpr const char* EMAIL = "ph@example.com";

// One local service for the whole suite; each test starts with no faults and an empty log.
class ServiceQueries : public SharedDevServerTest {
  protected:
    static Settings settings() { return server().settings(); }
    // Counts requests as the service saw them, including those it answered with a fault or
    // dropped, so a hidden retry would show up here.
    static size_t validations() { return server().requests(VALIDATE_UPLOAD_PATH).size(); }
    // Opens a new QueryConnection for each call, so a connection dropped in one case is not
    // carried into the next. The result keeps "no list" (nullopt) apart from "a list with no
    // names" (an empty set).
    static std::optional<std::set<std::string>> names(NamesPolicy policy) {
        QueryConnection queries(settings());
        return names_on_service(queries, EVENT, EMAIL, policy);
    }
    // Dereferencing without a check relies on NeverFails returning a set even when both queries
    // fail; the other policies can return nullopt and must go through names().
    static std::set<std::string> never_failing_names() { return *names(NamesPolicy::NeverFails); }

    // Stores one photo so that the name lists are not empty.
    static void upload(const std::string& name) {
        HttpConnection connection;
        const std::string bytes = "not really a jpeg";
        const HttpResponse answer = connection.post_multipart(
            server().base_url() + UPLOAD_FILE_PATH, {{"event_code", EVENT}, {"email", EMAIL}},
            MultipartFile{"file", name, "image/jpeg", bytes, {}});
        // A fatal assertion needs a function returning void, and it leaves only this helper: the
        // calling test carries on after a failed upload.
        ASSERT_EQ(answer.status, 200) << answer.body;
    }
};

TEST_F(ServiceQueries, HealthCheckPassesOnlyOn2xxJson) {
    EXPECT_EQ(check_api_health(settings())["status"], "ok");

    Settings slashed = settings();
    // A base URL with trailing slashes must still reach the health path; the request count at the
    // end of the test includes this call.
    slashed.api_base_url += "//";
    EXPECT_NO_THROW(check_api_health(slashed));

    server().script(
        HEALTH_PATH,
        json::array({{{"not_json", true}}, {{"redirect", "/api/health"}}, {{"status", 503}}}));
    // The order matches the scripted faults, since each call uses up the next one: the non-JSON
    // body, then the redirect, then the 503.
    for (const char* expected : {"not JSON", "302", "503"}) {
        try {
            check_api_health(settings());
            ADD_FAILURE() << "expected a failure mentioning " << expected;
        } catch (const Failure& failure) {
            EXPECT_NE(std::string(failure.what()).find(expected), std::string::npos)
                << failure.what();
        }
    }
    // One plain call, one with slashes and three faulted ones make five. The redirect points back
    // at the health path, so following it would log a sixth.
    EXPECT_EQ(server().requests(HEALTH_PATH).size(), 5u);  // the redirect was not followed
}

TEST_F(ServiceQueries, StalledHealthCheckFailsWithATimeOutText) {
    server().script(HEALTH_PATH, json::array({{{"stall", true}}}));
    const auto start = std::chrono::steady_clock::now();
    try {
        check_api_health(settings(), 1.0);
        ADD_FAILURE() << "a stalled server must fail the check";
    } catch (const Failure& failure) {
        EXPECT_NE(std::string(failure.what()).find("timed out"), std::string::npos)
            << failure.what();
    }
    // The bound is far above the 1.0 given to the check, so a slow machine does not fail the test.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(ServiceQueries, ValidateUploadSendsTrimmedFieldsAndReturnsTheAnswer) {
    // The no-break space before the email takes two bytes in UTF-8, so trimming only ASCII blanks
    // would leave it in place.
    const Assignment result = validate_upload(settings(), "  12345678\t", "\u00a0ph@example.com ");
    EXPECT_EQ(result.event_name, "Test Event");
    EXPECT_EQ(result.photographer_name, "Pat Photographer");
    EXPECT_EQ(result.quality_key, "2mb");
    EXPECT_EQ(result.event_code, EVENT);
    EXPECT_EQ(result.email, EMAIL);
    // The log shows what went over the wire, which proves the fields were trimmed before sending
    // and not just in the returned Assignment. at(0) throws if nothing was logged.
    const json sent = server().requests(VALIDATE_UPLOAD_PATH).at(0)["fields"];
    EXPECT_EQ(sent["event_code"], EVENT);
    EXPECT_EQ(sent["email"], EMAIL);
}

TEST_F(ServiceQueries, ValidateUploadFailsWithTheUsersMessage) {
    struct Case {
        const char* name;
        std::string event_code;
        json fault;  // null: no fault
        std::string message_part;
    };
    // The failure text depends on the answer: a detail string is shown as it is, a list of
    // problems is joined from its msg fields ("a" and "b" give "a; b"), and an HTML page gives way
    // to the status code and its reason.
    const std::vector<Case> cases = {
        {"unknown event", "87654321", nullptr, "Event not found"},
        {"service detail", EVENT, {{"status", 503}, {"detail", "Maintenance"}}, "Maintenance"},
        {"problem list",
         EVENT,
         {{"status", 422}, {"detail", json::array({{{"msg", "a"}}, {{"msg", "b"}}})}},
         "a; b"},
        {"html page",
         EVENT,
         {{"status", 500}, {"body", "<h1>Oops</h1>"}},
         "HTTP 500 (Internal Server Error)"},
        {"not json", EVENT, {{"not_json", true}}, "parse error"},
        {"no answer", EVENT, {{"drop", true}}, ""},
    };
    for (const Case& c : cases) {
        if (!c.fault.is_null()) server().script(VALIDATE_UPLOAD_PATH, json::array({c.fault}));
        try {
            validate_upload(settings(), c.event_code, EMAIL);
            ADD_FAILURE() << c.name << ": expected a failure";
        } catch (const Failure& failure) {
            EXPECT_NE(std::string(failure.what()).find(c.message_part), std::string::npos)
                << c.name << ": " << failure.what();
        }
        // Clears the faults but keeps the log, because the count after the loop covers all cases
        // together.
        server().reset_faults();
    }
    // One request each: never retried.
    EXPECT_EQ(validations(), cases.size());
}

TEST_F(ServiceQueries, ValidateUploadDoesNotFollowARedirect) {
    server().script(VALIDATE_UPLOAD_PATH, json::array({{{"redirect", "/api/health"}}}));
    // The redirect's own JSON body becomes the result.
    EXPECT_EQ(validation_answer(settings(), EVENT, EMAIL), Json::parse(R"({"detail":"Moved"})"));
    // The redirect's target is the health path, so a followed redirect would be logged there.
    EXPECT_EQ(server().requests(HEALTH_PATH).size(), 0u);
}

TEST_F(ServiceQueries, UploadedNamesComeFromTheirOwnEndpoint) {
    upload("first.jpg");
    // The set is compared exactly, so a photo left by another test would break this; the tests
    // that store second.jpg come later.
    EXPECT_EQ(never_failing_names(), (std::set<std::string>{"first.jpg"}));
    EXPECT_EQ(validations(), 0u);
}

TEST_F(ServiceQueries, UploadedNamesFallBackToValidation) {
    // The suite shares one service: only this test's photo is stored.
    std::filesystem::remove(server().data_dir() / EVENT / EMAIL / "first.jpg");
    upload("second.jpg");
    struct Case {
        const char* name;
        json names_faults;
        json validation_faults;
        std::set<std::string> expected;
        size_t validations;
    };
    const json fail = {{"status", 500}};
    // A JSON object whose filenames are null or absent counts as a valid list with no names, so
    // validation is not asked. A 404, a dropped connection, a body that is not JSON or JSON that
    // is not an object sends the query on to validation.
    const std::vector<Case> cases = {
        {"404 then validation", json::array({{{"status", 404}}}), json::array(), {"second.jpg"}, 1},
        {"404 then validation fails: asked once",
         json::array({{{"status", 404}}}),
         json::array({fail, fail}),
         {},
         1},
        {"no answer then validation fails",
         json::array({{{"drop", true}}}),
         json::array({fail}),
         {},
         1},
        {"not json then validation",
         json::array({{{"not_json", true}}}),
         json::array(),
         {"second.jpg"},
         1},
        {"filenames null",
         json::array({{{"status", 200}, {"body", R"({"filenames": null})"}}}),
         json::array(),
         {},
         0},
        {"filenames absent",
         json::array({{{"status", 200}, {"body", R"({"other": 1})"}}}),
         json::array(),
         {},
         0},
        {"answer not an object",
         json::array({{{"status", 200}, {"body", "[1]"}}}),
         json::array(),
         {"second.jpg"},
         1},
    };
    for (const Case& c : cases) {
        // A case can leave a fault unused: the second one scripts two validation failures but
        // expects one request. Without the reset the spare would hit a later case.
        server().reset_faults();
        server().clear_requests();
        server().script(UPLOADED_FILENAMES_PATH, c.names_faults);
        if (!c.validation_faults.empty()) {
            server().script(VALIDATE_UPLOAD_PATH, c.validation_faults);
        }
        EXPECT_EQ(never_failing_names(), c.expected) << c.name;
        EXPECT_EQ(validations(), c.validations) << c.name;
    }
}

// Each policy asks the list once and the validation at most once; only NeverFails turns a
// failure into no names.
TEST_F(ServiceQueries, EachNamesPolicyAsksEachQueryOnce) {
    // remove() only returns false when the file is not there, so this test also works when run
    // alone.
    std::filesystem::remove(server().data_dir() / EVENT / EMAIL / "first.jpg");
    upload("second.jpg");
    // None has two forms, told apart below: an empty set under NeverFails, nullopt under ListOnly.
    enum class Ends { Names, None, Throws };
    struct Case {
        const char* name;
        NamesPolicy policy;
        json list_fault;
        json validation_fault;
        Ends ends;
        size_t validations;
    };
    const json missing = {{"status", 404}};
    const json fail = {{"status", 500}};
    const json drop = {{"drop", true}};
    // ListOrValidation turns to validation only when the endpoint is missing (404); a dropped
    // connection throws with no validation sent. NeverFails turns to it after either.
    const std::vector<Case> cases = {
        {"list only, listed", NamesPolicy::ListOnly, nullptr, nullptr, Ends::Names, 0},
        {"list only, no endpoint", NamesPolicy::ListOnly, missing, nullptr, Ends::None, 0},
        {"list only, no answer", NamesPolicy::ListOnly, drop, nullptr, Ends::Throws, 0},
        {"or validation, no endpoint", NamesPolicy::ListOrValidation, missing, nullptr, Ends::Names,
         1},
        {"or validation, neither", NamesPolicy::ListOrValidation, missing, fail, Ends::Throws, 1},
        {"or validation, no answer", NamesPolicy::ListOrValidation, drop, nullptr, Ends::Throws, 0},
        {"never fails, no answer", NamesPolicy::NeverFails, drop, nullptr, Ends::Names, 1},
        {"never fails, neither", NamesPolicy::NeverFails, fail, fail, Ends::None, 1},
    };
    for (const Case& c : cases) {
        server().reset_faults();
        server().clear_requests();
        if (!c.list_fault.is_null())
            server().script(UPLOADED_FILENAMES_PATH, json::array({c.list_fault}));
        if (!c.validation_fault.is_null()) {
            server().script(VALIDATE_UPLOAD_PATH, json::array({c.validation_fault}));
        }
        try {
            const std::optional<std::set<std::string>> listed = names(c.policy);
            EXPECT_NE(c.ends, Ends::Throws) << c.name;
            if (c.ends == Ends::Names) {
                EXPECT_EQ(listed, (std::set<std::string>{"second.jpg"})) << c.name;
            } else if (c.policy == NamesPolicy::NeverFails) {
                // An optional holding an empty set is not equal to nullopt, so this also proves
                // that a set was returned.
                EXPECT_EQ(listed, std::set<std::string>{}) << c.name;
            } else {
                EXPECT_EQ(listed, std::nullopt) << c.name;
            }
        } catch (const std::exception& failure) {
            EXPECT_EQ(c.ends, Ends::Throws) << c.name << ": " << failure.what();
        }
        // Checked after the try block so that it covers the throwing cases too: even a dropped
        // list request is not sent again.
        EXPECT_EQ(server().requests(UPLOADED_FILENAMES_PATH).size(), 1u) << c.name;
        EXPECT_EQ(validations(), c.validations) << c.name;
    }
}

}  // namespace
}  // namespace lumora
