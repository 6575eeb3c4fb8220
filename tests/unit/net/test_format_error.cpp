/*
 * Pins the text that format_error gives for a failed request, whether it is handed an HTTP answer
 * or an exception. A parameterised table feeds it status and body pairs and compares whole
 * strings, so separators and JSON spacing count too. Two plain tests add what the table leaves
 * out: an answer with a content type, and exceptions.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "core/net/http.h"
#include "core/net/service.h"

namespace lumora {
namespace {

// The name becomes part of the gtest test name, so it must be unique in the table and hold letters
// and digits without spaces.
struct ErrorCase {
    const char* name;
    long status;
    std::string body;
    std::string expected;
};

std::string repeated(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// 4953 bytes of markup, far beyond the 200-character cut, so the result must come from the status
// and not from a shortened page.
const std::string LONG_PAGE = "<html>" + repeated("<p>Bad gateway</p>\n", 260) + "</html>";
// "é" is two bytes, "€" three: a byte cut would land inside a character.
const std::string ACCENTED = repeated("é€", 150);

class FormatErrorTable : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(FormatErrorTable, GivesTheUsersMessage) {
    const ErrorCase& c = GetParam();
    // The content type is left empty, so a page in the table has to be recognised by its body.
    EXPECT_EQ(format_error(HttpResponse{c.status, c.body, "", ""}), c.expected);
}

// A detail of null, zero, false, empty text or empty object leaves the whole body as the message,
// while an empty list gives an empty one. List elements are joined with "; ", an element without
// msg appearing as compact JSON. Each undecodable byte becomes one U+FFFD. The invalid literals
// are split before "c" because a hex escape would otherwise swallow that letter.
INSTANTIATE_TEST_SUITE_P(
    Answers, FormatErrorTable,
    ::testing::Values(
        ErrorCase{"DetailText", 400, R"({"detail": "Event not found"})", "Event not found"},
        ErrorCase{"DetailListOfMsgObjects", 422,
                  R"({"detail": [{"msg": "field required"}, {"msg": "bad email", "loc": ["x"]}]})",
                  "field required; bad email"},
        ErrorCase{"DetailListElementWithoutMsg", 422, R"({"detail": [{"msg": 5}, {"code": 7}]})",
                  R"(5; {"code":7})"},
        ErrorCase{"DetailListWithNonObjectDropsWholeList", 422,
                  R"({"detail": [{"msg": "a"}, "plain"]})",
                  R"({"detail": [{"msg": "a"}, "plain"]})"},
        ErrorCase{"DetailEmptyList", 400, R"({"detail": []})", ""},
        ErrorCase{"DetailNull", 400, R"({"detail": null})", R"({"detail": null})"},
        ErrorCase{"NoDetail", 400, R"({"error": "x"})", R"({"error": "x"})"},
        ErrorCase{"DetailZero", 400, R"({"detail": 0})", R"({"detail": 0})"},
        ErrorCase{"DetailZeroFloat", 400, R"({"detail": 0.0})", R"({"detail": 0.0})"},
        ErrorCase{"DetailFalse", 400, R"({"detail": false})", R"({"detail": false})"},
        ErrorCase{"DetailEmptyText", 400, R"({"detail": ""})", R"({"detail": ""})"},
        ErrorCase{"DetailEmptyObject", 400, R"({"detail": {}})", R"({"detail": {}})"},
        ErrorCase{"DetailNumber", 400, R"({"detail": 42})", "42"},
        ErrorCase{"DetailObject", 400, R"({"detail": {"a": 1}})", R"({"a":1})"},
        ErrorCase{"JsonNotAnObject", 400, R"(["detail"])", R"(["detail"])"},
        // A web page (a gateway's or a proxy's) is named by its status, never shown as markup.
        ErrorCase{"WebPage", 413, "<h1>Request Entity Too Large</h1>", "HTTP 413"},
        ErrorCase{"GatewayPage", 502, LONG_PAGE, "HTTP 502 (Bad Gateway)"},
        ErrorCase{"GatewayPageAfterSpace", 504, "\n  <!DOCTYPE html><html>Gateway Time-out</html>",
                  "HTTP 504 (Gateway Timeout)"},
        ErrorCase{"PlainTextKept", 503, "Service is restarting", "Service is restarting"},
        ErrorCase{"LongTextCutAt200Characters", 502, repeated("Bad gateway. ", 40),
                  repeated("Bad gateway. ", 40).substr(0, 200)},
        ErrorCase{"Utf8CutByCharacters", 500, ACCENTED, repeated("é€", 100)},
        ErrorCase{"InvalidUtf8BecomesReplacement", 500,
                  "ab\xff\xfe"
                  "c",
                  "ab\xEF\xBF\xBD\xEF\xBF\xBD"
                  "c"},
        ErrorCase{"TruncatedUtf8AtEnd", 500, "x\xE2\x82", "x\xEF\xBF\xBD\xEF\xBF\xBD"},
        ErrorCase{"EmptyBody", 502, "", "HTTP 502"}),
    [](const auto& info) { return std::string(info.param.name); });

// The body holds no markup, so the content type alone marks it as a page.
TEST(FormatError, PageTypedAsHtmlIsNamedByItsStatus) {
    EXPECT_EQ(format_error(HttpResponse{504, "Gateway Time-out", "text/html; charset=utf-8", ""}),
              "HTTP 504 (Gateway Timeout)");
}

TEST(FormatError, TransportFailureMessageIsKeptUnchanged) {
    // The empty text checks that no substitute wording is put in for an exception without a
    // message.
    for (const std::string& text :
         {std::string("Request timed out (Operation too slow)"), std::string()}) {
        EXPECT_EQ(format_error(TransportError(text, FailureKind::transient)), text);
        EXPECT_EQ(format_error(std::runtime_error(text)), text);
    }
}

}  // namespace
}  // namespace lumora
