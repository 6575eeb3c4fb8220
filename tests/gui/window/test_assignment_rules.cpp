// The assignment form's pure rules: the event code, the e-mail, and the preferences bytes.

#include <gtest/gtest.h>

#include <QString>
#include <string>
#include <vector>

#include "app/assignment_rules.h"

namespace lumora {
namespace {

struct TextCase {
    const char* text;  // UTF-8
    bool expected;
};

TEST(AssignmentRules, EventCodeIsEightDigitsOfAnyScript) {
    const std::vector<TextCase> cases = {
        {"12345678", true},
        {"00000000", true},
        {"1234567", false},
        {"123456789", false},
        {"1234567a", false},
        {"1234 678", false},
        {"", false},
        {"١٢٣٤٥٦٧٨", true},           // Arabic-Indic digits
        {"１２３４５６７８", true},   // full-width digits
        {"123456²³", true},           // superscripts are digits too
        {"①②③④⑤⑥⑦⑧", true},           // circled digits have a digit value
        {"1234567½", false},          // a fraction is numeric but no digit
        {"1234567Ⅷ", false},          // Roman numerals are letters
        {"一二三四五六七八", false},  // Han numerals are not digits
        {"𝟏𝟐𝟑𝟒𝟓𝟔𝟕𝟖", true},           // outside the BMP: 8 characters, 16 UTF-16 units
        {"𝟏𝟐𝟑𝟒", false},              // 4 characters, though 8 UTF-16 units
        {"12345678\u200b", false},    // a zero-width space is no digit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(is_event_code(QString::fromUtf8(c.text)), c.expected);
    }
}

TEST(AssignmentRules, EmailLooksCompleteWithALocalPartAndATwoCharacterEnding) {
    const std::vector<TextCase> cases = {
        {"ph@example.com", true},
        {"ph@example.c", false},      // last label of one character
        {"@example.com", false},      // nothing before the at sign
        {"ph@.co", true},             // a domain that starts with a dot passes
        {"ph@example", false},        // no dot in the domain
        {"phexample.com", false},     // no at sign
        {"a@b@example.com", true},    // the domain may hold further at signs
        {"a b@exa mple..com", true},  // blanks and doubled dots are not checked
        {"ph@example.", false},
        {"ph@example.co.", false},
        {"ph@exämple.dé", true},
        {"ph@example.é", false},  // one character, though two UTF-8 bytes
        {"ph@example.𝟏", false},  // one character, though two UTF-16 units
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(email_looks_complete(QString::fromUtf8(c.text)), c.expected);
    }
}

TEST(AssignmentRules, PrefsBytesEscapeEverythingOutsideAscii) {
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
        EXPECT_EQ(
            prefs_file_text(QString::fromUtf8(c.code), QString::fromUtf8(c.email), c.line_break),
            c.expected);
    }
}

}  // namespace
}  // namespace lumora
