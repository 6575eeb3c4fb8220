#include <gtest/gtest.h>

#include <string>

#include "core/common/utf8_text.h"

namespace lumora {
namespace {

// A name from a shared folder reaches the terminal: its control characters show, never act.
TEST(VisibleText, ControlCharactersShowAsEscapes) {
    struct Case {
        std::string text;
        bool keep_line_breaks;
        std::string shown;
    };
    const Case cases[] = {
        {"IMG_0001.jpg", false, "IMG_0001.jpg"},
        {"Hochzeit Müller 結婚式 📷.jpg", false, "Hochzeit Müller 結婚式 📷.jpg"},
        {"a\x1b[2Jb.jpg", false, "a\\x1b[2Jb.jpg"},                   // clear the screen
        {"t\x1b]0;owned\x07.jpg", false, "t\\x1b]0;owned\\x07.jpg"},  // set the window title
        {"t\x1b]52;c;ZXZpbA==\x07.jpg", false, "t\\x1b]52;c;ZXZpbA==\\x07.jpg"},  // clipboard
        {"line\nbreak\r.jpg", false, "line\\nbreak\\r.jpg"},
        {"tab\t.jpg", false, "tab\\t.jpg"},
        {"del\x7f.jpg", false, "del\\x7f.jpg"},
        {"c1\xc2\x9b"
         "2J.jpg",
         false, "c1\\u009b2J.jpg"},                       // the one-character CSI
        {"bad\xff\xfe.jpg", false, "bad\\xff\\xfe.jpg"},  // not UTF-8
        {"Upload summary\n  - a\x1b.jpg: x", true, "Upload summary\n  - a\\x1b.jpg: x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(visible_text(c.text, c.keep_line_breaks), c.shown) << c.shown;
    }
}

}  // namespace
}  // namespace lumora
