// The preferences file's bytes, pinned: other tools read this file.

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace lumora
