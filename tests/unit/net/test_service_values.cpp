/*
 * Checks how values from the service and the settings are normalised before use: photo quality,
 * base address, trimmed text and lists of file names. Each test walks a small table of inputs
 * through one function, or two that build on each other. The common line is that odd but readable
 * values are turned into text, while unusable ones end in a Failure or an empty result.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/net/service.h"

namespace lumora {
namespace {

// Compared as a whole with the failure's text, so a change of wording there has to be made here
// too.
const std::string MISSING_QUALITY =
    "This event has no photo quality setting (Original / 1/2/3 MB). Ask the event admin to set "
    "Photo quality before uploading.";

// The key is trimmed and lower-cased even when it is not a known quality: "4mb" stays readable in
// quality_key, and required_quality is what refuses it. Null, false, zero and blank text give an
// empty key, but 2 and true become "2" and "true".
TEST(PhotoQuality, KeyAndRequiredKey) {
    struct Case {
        const char* validation;
        std::string key;
        bool usable;
    };
    const std::vector<Case> cases = {
        {R"({"photo_quality": " 2MB "})", "2mb", true},
        {R"({"photo_quality": "Original"})", "original", true},
        {R"({"photo_quality": "1mb"})", "1mb", true},
        {R"({"photo_quality": "\t3Mb\u00a0"})", "3mb", true},
        {R"({"photo_quality": "4mb"})", "4mb", false},
        {R"({})", "", false},
        {R"({"photo_quality": null})", "", false},
        {R"({"photo_quality": false})", "", false},
        {R"({"photo_quality": 0})", "", false},
        {R"({"photo_quality": 0.0})", "", false},
        {R"({"photo_quality": ""})", "", false},
        {R"({"photo_quality": "   "})", "", false},
        {R"({"photo_quality": 2})", "2", false},
        {R"({"photo_quality": true})", "true", false},
    };
    for (const Case& c : cases) {
        // The names are the same for each case, so the quality value is what decides the outcome.
        Json validation = Json::parse(c.validation);
        validation["event_name"] = "E";
        validation["photographer_name"] = "Pat";
        const Assignment assignment = read_assignment(validation, "", "");
        EXPECT_EQ(assignment.quality_key, c.key) << c.validation;
        if (c.usable) {
            EXPECT_EQ(assignment.required_quality().key, c.key) << c.validation;
        } else {
            try {
                assignment.required_quality();
                // Reached when nothing was thrown; it records the failure and lets the remaining
                // cases run.
                ADD_FAILURE() << c.validation << ": expected the missing-quality failure";
            } catch (const Failure& failure) {
                EXPECT_EQ(failure.what(), MISSING_QUALITY) << c.validation;
            }
        }
    }
}

// An unknown quality is shown as its normalised key, so " 5MB\n" reads "5mb"; blank text reads
// "unknown".
TEST(PhotoQuality, Labels) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {" 1MB ", "1 MB"}, {"2mb", "2 MB"},   {"3MB", "3 MB"}, {"ORIGINAL", "original size"},
        {"5mb", "5mb"},    {" 5MB\n", "5mb"}, {"", "unknown"}, {"  ", "unknown"},
    };
    for (const auto& [given, label] : cases) {
        EXPECT_EQ(photo_quality_label(given), label) << '"' << given << '"';
    }
}

TEST(ServiceBase, TrailingSlashesAreRemoved) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://api.example//", "https://api.example"},
        {"https://api.example/", "https://api.example"},
        {"https://api.example", "https://api.example"},
        {"https://api.example/v1/", "https://api.example/v1"},
        {"", ""},
    };
    for (const auto& [setting, base] : cases) {
        Settings s;
        s.api_base_url = setting;
        EXPECT_EQ(api_base(s), base);
        // The path brings its own leading slash, so one left on the base would double it.
        EXPECT_EQ(api_base(s) + HEALTH_PATH, base + "/api/health");
    }
}

TEST(TrimText, RemovesAsciiAndUnicodeWhiteSpaceAtBothEnds) {
    // White space is matched as whole characters: U+00A0 is two bytes in UTF-8 and U+3000 three.
    // Inner spaces stay.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  12345678 \t\r\n", "12345678"},
        {"\u00a0ph@example.com\u3000", "ph@example.com"},
        {"a b", "a b"},
        {" \u2003 ", ""},
        {"", ""},
        {"  caf\u00e9  ", "caf\u00e9"},
        {" \xff ", "\xff"},  // invalid bytes are content, kept as they are
    };
    for (const auto& [given, trimmed] : cases) EXPECT_EQ(trim_text(given), trimmed);
}

TEST(JsonNames, ElementsBecomeTexts) {
    // The result is a set, so the repeated "a.jpg" counts once.
    EXPECT_EQ(json_names(Json::parse(R"(["a.jpg", 12, "a.jpg", 1.5, null])")),
              (std::set<std::string>{"a.jpg", "12", "1.5", "null"}));
    EXPECT_TRUE(json_names(Json()).empty());
    EXPECT_TRUE(json_names(Json::array()).empty());
    EXPECT_THROW(json_names(Json("a.jpg")), Failure);
}

TEST(UploadedNamesAnswer, ListedNamesOrAFailureForAnyUnusableBody) {
    EXPECT_EQ(uploaded_filenames_result(R"({"filenames": ["a.jpg", 7]})"),
              (std::set<std::string>{"a.jpg", "7"}));
    // An object without the filenames key means no names, whereas a filenames value that is not a
    // list is a failure.
    EXPECT_TRUE(uploaded_filenames_result(R"({"other": 1})").empty());
    // A number too large for the reader is as unusable as text that is not JSON.
    for (const char* body :
         {R"({"filenames": ["a.jpg", 1e345]})", "<html>", "[]", R"({"filenames": "a.jpg"})", ""}) {
        EXPECT_THROW(uploaded_filenames_result(body), Failure) << body;
    }
}

}  // namespace
}  // namespace lumora
