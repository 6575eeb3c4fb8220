/*
 * Checks how the service's validation answer becomes an Assignment. read_assignment takes the
 * parsed JSON together with the event code and email as typed, and either returns a filled record
 * or throws AnswerRefused. The first test follows accepted answers, with members of unexpected
 * types, into the record; the second checks the message of each refusal.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/common/errors.h"
#include "core/net/assignment.h"

namespace lumora {
namespace {

// Every member the program reads from a validation answer, read once, with the answer's odd shapes.
TEST(Assignment, ReadsEachMemberOnceWithItsRules) {
    struct Case {
        const char* answer;
        std::string event_name;
        std::string photographer_name;
        std::string quality_key;
        // A quality key may have no row; such an answer is still accepted, and only asking for the
        // row fails.
        const char* quality_row;  // the upload row's key; null: none
        std::set<std::string> uploaded;
    };
    // Text for photo_quality is trimmed and put in lower case, so " 2MB " gives "2mb"; the number
    // 2 gives "2", while false or a missing member gives the empty key. Uploaded names come only
    // from a list, where the number 12 becomes "12"; null, a bare text or an object gives an empty
    // set.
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
        {R"({"event_name": "", "photographer_name": "Pat", "photo_quality": 2,
             "uploaded_filenames": "a.jpg"})",
         "",
         "Pat",
         "2",
         nullptr,
         {}},
        {R"({"event_name": "E", "photographer_name": null, "photo_quality": false,
             "uploaded_filenames": {"a": 1}})",
         "E",
         "",
         "",
         nullptr,
         {}},
        {R"({"event_name": "E", "photographer_name": "Pat"})", "E", "Pat", "", nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // The code and email arrive with a space, a tab and a no-break space (U+00A0) around them;
        // trimming that knew only ASCII blanks would leave the last one in the email.
        const Assignment assignment =
            read_assignment(Json::parse(c.answer), " 12345678\t", "\u00a0ph@example.com ");
        EXPECT_EQ(assignment.event_code, "12345678");
        EXPECT_EQ(assignment.email, "ph@example.com");
        EXPECT_EQ(assignment.event_name, c.event_name);
        EXPECT_EQ(assignment.photographer_name, c.photographer_name);
        EXPECT_EQ(assignment.event_name_text(), c.event_name);
        EXPECT_EQ(assignment.quality_key, c.quality_key);
        // For keys such as "4mb" the pointer is null and required_quality() throws Failure, so
        // callers have to test quality first or be ready for the exception.
        if (c.quality_row == nullptr) {
            EXPECT_EQ(assignment.quality, nullptr);
            EXPECT_THROW(assignment.required_quality(), Failure);
        } else {
            // ASSERT ends the test here, because required_quality() below would throw without a
            // row.
            ASSERT_NE(assignment.quality, nullptr);
            EXPECT_STREQ(assignment.required_quality().key, c.quality_row);
            // The key is wrapped in a std::string because == on two C strings would compare their
            // addresses.
            EXPECT_EQ(assignment.original_size(), std::string(c.quality_row) == "original");
        }
        EXPECT_EQ(assignment.uploaded_names, c.uploaded);
    }
}

// An answer that cannot be an assignment is refused as it is read, naming what it lacks; the
// event's name is looked for first. A null name is present (the empty text), not missing.
TEST(Assignment, RefusesAnAnswerWithoutItsRequiredMembers) {
    // The second text is the whole message, quotes included. Member names are matched with their
    // case, so "Event_Name" does not count as event_name.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"photographer_name": "Pat", "photo_quality": "2mb"})", "'event_name'"},
        {R"({})", "'event_name'"},
        {R"({"Event_Name": "E", "photographer_name": "Pat"})", "'event_name'"},
        {R"({"event_name": "E", "photo_quality": "2mb", "uploaded_filenames": ["a.jpg"]})",
         "'photographer_name'"},
        {R"({"event_name": null})", "'photographer_name'"},
        {"[1, 2]", ANSWER_NOT_OBJECT_MESSAGE},
        {R"("text")", ANSWER_NOT_OBJECT_MESSAGE},
        {"null", ANSWER_NOT_OBJECT_MESSAGE},
        {"7", ANSWER_NOT_OBJECT_MESSAGE},
    };
    for (const auto& [answer, message] : cases) {
        SCOPED_TRACE(answer);
        // The exception is caught by hand so that its message can be checked as well as its type.
        // ADD_FAILURE reports an answer that was accepted, which would otherwise pass unnoticed.
        try {
            read_assignment(Json::parse(answer), "12345678", "a@b.cd");
            ADD_FAILURE() << "the answer was taken";
        } catch (const AnswerRefused& refused) {
            EXPECT_STREQ(refused.what(), message);
        }
    }
}

}  // namespace
}  // namespace lumora
