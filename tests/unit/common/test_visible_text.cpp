#include <gtest/gtest.h>

#include <string>

#include "core/common/utf8_text.h"

namespace lumora {
namespace {

// A name from a shared folder reaches the terminal: its control characters show, never act.
TEST(VisibleText, ControlCharactersShowAsEscapes) {
    struct Case {
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"IMG_0001.jpg", "IMG_0001.jpg"},
        {"Hochzeit Müller 結婚式 📷.jpg", "Hochzeit Müller 結婚式 📷.jpg"},
        {"a\x1b[2Jb.jpg", "a\\x1b[2Jb.jpg"},                               // clear the screen
        {"t\x1b]0;owned\x07.jpg", "t\\x1b]0;owned\\x07.jpg"},              // set the window title
        {"t\x1b]52;c;ZXZpbA==\x07.jpg", "t\\x1b]52;c;ZXZpbA==\\x07.jpg"},  // clipboard
        {"line\nbreak\r.jpg", "line\\nbreak\\r.jpg"},
        {"tab\t.jpg", "tab\\t.jpg"},
        {"del\x7f.jpg", "del\\x7f.jpg"},
        {"c1\xc2\x9b"
         "2J.jpg",
         "c1\\u009b2J.jpg"},                       // the one-character CSI
        {"bad\xff\xfe.jpg", "bad\\xff\\xfe.jpg"},  // not UTF-8
    };
    for (const Case& c : cases) {
        EXPECT_EQ(visible_text(c.text), c.shown) << c.shown;
    }
}

}  // namespace
}  // namespace lumora
