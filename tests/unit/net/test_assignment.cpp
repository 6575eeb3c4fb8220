/*
 * Feeds JSON answers to read_assignment and checks the assignment that comes out. One table covers
 * objects whose members are present, null, of another type or missing, all read with the same
 * padded event code and email. A second test covers answers that are valid JSON but no object:
 * they give an assignment without names or quality, not an exception.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/common/errors.h"
#include "core/net/assignment.h"

namespace lumora {
namespace {

// Every member the program reads from a validation answer, read once, with the answer's odd shapes.
TEST(Assignment, ReadsEachMemberOnceWithItsRules) {
    struct Case {
        const char* answer;
        // A missing member stays nullopt, while a null one becomes an empty string;
        // event_name_text gives an empty string for both.
        std::optional<std::string> event_name;
        std::optional<std::string> photographer_name;
        // The trimmed, lower-case key, kept even when no row matches: "4mb" stays here although
        // quality_row is null. The number 2 becomes "2", and false becomes empty.
        std::string quality_key;
        const char* quality_row;  // the upload row's key; null: none
        // The number 12 in the list is kept as the text "12". A null, a string or an object in
        // place of the list gives an empty set.
        std::set<std::string> uploaded;
    };
    const std::vector<Case> cases = {
        {R"({"event_name": "Wedding", "photographer_name": "Pat", "photo_quality": " 2MB ",
             "uploaded_filenames": ["a.jpg", 12]})",
         "Wedding",
         "Pat",
         "2mb",
         "2mb",
         {"a.jpg", "12"}},
        {R"({"event_name": null, "photographer_name": "", "photo_quality": "Original"})",
         "",
         "",
         "original",
         "original",
         {}},
        {R"({"event_name": 42, "photographer_name": "Pat", "photo_quality": "4mb",
             "uploaded_filenames": null})",
         "42",
         "Pat",
         "4mb",
         nullptr,
         {}},
        {R"({"photo_quality": 2, "uploaded_filenames": "a.jpg"})",
         std::nullopt,
         std::nullopt,
         "2",
         nullptr,
         {}},
        {R"({"photo_quality": false, "uploaded_filenames": {"a": 1}})",
         std::nullopt,
         std::nullopt,
         "",
         nullptr,
         {}},
        {R"({})", std::nullopt, std::nullopt, "", nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // The padding covers a blank, a tab and the no-break space U+00A0, which is two bytes in
        // UTF-8; trimming bytes of ASCII blanks alone would leave it in the email.
        const Assignment assignment =
            read_assignment(Json::parse(c.answer), " 12345678\t", "\u00a0ph@example.com ");
        EXPECT_TRUE(assignment.answer_is_object);
        EXPECT_EQ(assignment.event_code, "12345678");
        EXPECT_EQ(assignment.email, "ph@example.com");
        EXPECT_EQ(assignment.event_name, c.event_name);
        EXPECT_EQ(assignment.photographer_name, c.photographer_name);
        EXPECT_EQ(assignment.event_name_text(), c.event_name.value_or(""));
        EXPECT_EQ(assignment.quality_key, c.quality_key);
        if (c.quality_row == nullptr) {
            EXPECT_EQ(assignment.quality, nullptr);
            EXPECT_THROW(assignment.required_quality(), Failure);
        } else {
            // Ends the test on null, since the next line would throw without a row.
            ASSERT_NE(assignment.quality, nullptr);
            EXPECT_STREQ(assignment.required_quality().key, c.quality_row);
            EXPECT_EQ(assignment.original_size(), std::string(c.quality_row) == "original");
        }
        EXPECT_EQ(assignment.uploaded_names, c.uploaded);
    }
}

TEST(Assignment, AnAnswerThatIsNoObjectHasNothing) {
    for (const char* answer : {"[1, 2]", "\"text\"", "null", "7"}) {
        SCOPED_TRACE(answer);
        const Assignment assignment = read_assignment(Json::parse(answer), "12345678", "a@b.cd");
        EXPECT_FALSE(assignment.answer_is_object);
        EXPECT_FALSE(assignment.event_name.has_value());
        EXPECT_EQ(assignment.quality, nullptr);
        EXPECT_TRUE(assignment.uploaded_names.empty());
    }
}

}  // namespace
}  // namespace lumora
