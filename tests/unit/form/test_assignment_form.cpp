#include <gtest/gtest.h>

#include <string>

#include "core/form/assignment_form.h"

namespace lumora {
namespace {

TEST(EventCodeRule, EightDigitsOfAnyScript) {
    struct Case {
        const char* code;
        bool valid;
    };
    const Case cases[] = {
        {"12345678", true},
        {"1234567", false},
        {"123456789", false},
        {"1234567a", false},
        {"", false},
        {"1234 678", false},
        {"١٢٣٤٥٦٧٨", true},           // Arabic-Indic digits: 8 characters, 16 bytes
        {"¹²³⁴⁵⁶⁷⁸", true},           // superscripts have Numeric_Type Digit
        {"１２３４５６７８", true},   // full-width digits
        {"①②③④⑤⑥⑦⑧", true},           // circled digits are Digit too
        {"½2345678", false},          // a vulgar fraction is Numeric, not Digit
        {"Ⅷ2345678", false},          // a Roman numeral is Numeric, not Digit
        {"1234567\xff", false},       // a stray byte is one character that is not a digit
        {"一二三四五六七八", false},  // Han numerals are not digits
        {"𝟏𝟐𝟑𝟒𝟓𝟔𝟕𝟖", true},           // outside the BMP: 8 characters of 4 bytes
        {"12345678\u200b", false},    // a zero-width space is no digit
        // Overlong two-byte forms of "1": invalid bytes, not digits, whatever they spell.
        {"\xC0\xB1\xC0\xB1\xC0\xB1\xC0\xB1\xC0\xB1\xC0\xB1\xC0\xB1\xC0\xB1", false},
        {"1234567\xED\xA0\x80", false},  // an encoded surrogate is no character
    };
    for (const auto& c : cases) {
        EXPECT_EQ(event_code_looks_valid(c.code), c.valid) << c.code;
    }
}

TEST(EmailRule, LocalPartDomainDotAndLastLabel) {
    struct Case {
        const char* email;
        bool complete;
    };
    const Case cases[] = {
        {"ph@example.com", true},
        {"ph@example.c", false},     // last label of one character
        {"@example.com", false},     // nothing before the at sign
        {"ph@.co", true},            // the domain may start with a dot
        {"ph@examplecom", false},    // no dot in the domain
        {"phexample.com", false},    // no at sign
        {"p h@ex..ample.co", true},  // blanks and doubled dots are not tested
        {"ph@a@b.com", true},        // split at the first at sign only
        {"ph@example.comé", true},
        {"ph@example.é", false},  // one character, two bytes
        {"ph@example.éé", true},
        {"ph@example.𝟏", false},  // one character, four bytes
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(email_looks_complete(c.email), c.complete) << c.email;
    }
}

TEST(AssignmentHint, MessageAndQualityNote) {
    const Json base = {{"event_name", "Test Event"}, {"photographer_name", "Pat"}};
    struct Case {
        Json quality;
        std::string hint;
    };
    const Case cases[] = {
        {"original",
         "Assigned to \"Test Event\" as Pat. Photos will upload at original size (no scaling)."},
        {" 2MB ",
         "Assigned to \"Test Event\" as Pat. Photos will be scaled to ≤2 MB before upload."},
        {"1mb", "Assigned to \"Test Event\" as Pat. Photos will be scaled to ≤1 MB before upload."},
        {"3mb", "Assigned to \"Test Event\" as Pat. Photos will be scaled to ≤3 MB before upload."},
        {"4mb", "Assigned to \"Test Event\" as Pat"},
        {nullptr, "Assigned to \"Test Event\" as Pat"},
    };
    for (const auto& c : cases) {
        Json validation = base;
        if (!c.quality.is_null()) validation["photo_quality"] = c.quality;
        EXPECT_EQ(assignment_hint(read_assignment(validation, "", "")), c.hint) << c.quality.dump();
    }
}

// Names that are present but not text are shown as text rather than refused.
TEST(AssignmentHint, NamesThatAreNotTextShowAsText) {
    EXPECT_EQ(assignment_hint(
                  read_assignment(Json{{"event_name", 42}, {"photographer_name", "Pat"}}, "", "")),
              "Assigned to \"42\" as Pat");
    EXPECT_EQ(assignment_hint(read_assignment(
                  Json{{"event_name", nullptr}, {"photographer_name", "Pat"}}, "", "")),
              "Assigned to \"\" as Pat");
}

}  // namespace
}  // namespace lumora
