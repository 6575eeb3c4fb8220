// The preferences file's bytes, pinned: other tools read this file.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/startup/prefs_file.h"

namespace lumora {
namespace {

TEST(PrefsFile, BytesEscapeEverythingOutsideAscii) {
    struct Case {
        const char* code;
        const char* email;
        const char* line_break;
        std::string expected;
    };
    // The line break applies only between the file's own lines; one inside a value is escaped, as
    // the last email shows. The texts are compared whole, so member order, the two-space indent
    // and the lack of a final line break are pinned too. For the surrogate pair, U+1F600 less
    // 0x10000 is 0xF600: its top ten bits, 0x3D, give d83d and its low ten, 0x200, give de00. DEL
    // (0x7f) is escaped although it is ASCII.
    const std::vector<Case> cases = {
        {"12345678", "ph@example.com", "\n",
         "{\n  \"event_code\": \"12345678\",\n  \"email\": \"ph@example.com\"\n}"},
        {"12345678", "ph@example.com", "\r\n",
         "{\r\n  \"event_code\": \"12345678\",\r\n  \"email\": \"ph@example.com\"\r\n}"},
        {"", "", "\n", "{\n  \"event_code\": \"\",\n  \"email\": \"\"\n}"},
        {"١٢", "zoë@exämple.com", "\n",
         "{\n  \"event_code\": \"\\u0661\\u0662\",\n  \"email\": "
         "\"zo\\u00eb@ex\\u00e4mple.com\"\n}"},
        // Outside the BMP: a surrogate pair, lower-case hex.
        {"😀", "a\"b\\c", "\n",
         "{\n  \"event_code\": \"\\ud83d\\ude00\",\n  \"email\": \"a\\\"b\\\\c\"\n}"},
        {"\t\x01\x7f", "\b\f\n\r", "\n",
         "{\n  \"event_code\": \"\\t\\u0001\\u007f\",\n  \"email\": \"\\b\\f\\n\\r\"\n}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(prefs_file_text(c.code, c.email, c.line_break), c.expected);
    }
}

// An expected nullopt means the whole file is rejected, which differs from an assignment whose two
// texts are empty.
struct SavedCase {
    const char* label;
    std::string bytes;
    std::optional<SavedAssignment> expected;
};

TEST(PrefsFile, ReadsTheTwoMembersAndIgnoresDamagedFiles) {
    const SavedCase cases[] = {
        {"as written", "{\n  \"event_code\": \"12345678\",\n  \"email\": \"ana@example.com\"\n}",
         SavedAssignment{"12345678", "ana@example.com"}},
        {"escaped text", R"({"event_code":"\u0661\u0662","email":"a\"b@example.com"})",
         SavedAssignment{"\u0661\u0662", "a\"b@example.com"}},
        {"number and null", R"({"event_code": 12345678, "email": null})",
         SavedAssignment{"12345678", ""}},
        {"other values as JSON text", R"({"event_code": [1], "email": true, "x": 1})",
         SavedAssignment{"[1]", "true"}},
        {"members missing", "{}", SavedAssignment{"", ""}},
        {"not an object", R"(["12345678"])", std::nullopt},
        {"not JSON", "event_code=12345678", std::nullopt},
        {"empty file", "", std::nullopt},
        {"cut short", R"({"event_code": "1234)", std::nullopt},
        {"not UTF-8", "{\"email\": \"\xff\xfe\"}", std::nullopt},
    };
    for (const SavedCase& c : cases) {
        const auto saved = parse_prefs_text(c.bytes);
        // Stops the test on a mismatch, so past the next line both optionals hold a value and can
        // be dereferenced.
        ASSERT_EQ(saved.has_value(), c.expected.has_value()) << c.label;
        if (!saved) continue;
        EXPECT_EQ(saved->event_code, c.expected->event_code) << c.label;
        EXPECT_EQ(saved->email, c.expected->email) << c.label;
    }
}

}  // namespace
}  // namespace lumora
