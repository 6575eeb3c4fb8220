// The message boxes: a message begins with a capital letter whoever wrote it, and a box is wide
// enough for its whole title and shows its whole text.

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLabel>

#include "app/message_box.h"
#include "app/theme.h"
#include "support/window_harness.h"

namespace lumora {
namespace {

TEST(MessageBox, AMessageBeginsWithACapital) {
    struct Case {
        const char* text;
        const char* shown;
    };
    for (const Case& c : {Case{"the Lumora service cannot be reached",
                               "The Lumora service "
                               "cannot be reached"},
                          Case{"  é accents too", "  É accents too"},
                          Case{"HTTP 502: bad gateway", "HTTP 502: bad gateway"},
                          Case{"3 photos", "3 photos"}, Case{"", ""}}) {
        EXPECT_EQ(as_sentence(QString::fromUtf8(c.text)), QString::fromUtf8(c.shown)) << c.text;
    }
}

TEST(MessageBox, IsWideEnoughForItsTitle) {
    testing::test_application();
    const QString title = QStringLiteral("Validation failed");
    const auto box = make_message_box(nullptr, QMessageBox::Critical, title,
                                      QStringLiteral("the Lumora service cannot be reached"));
    box->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
    EXPECT_EQ(box->text(), QStringLiteral("The Lumora service cannot be reached"));
    EXPECT_GT(box->width(), QFontMetrics(box->font()).horizontalAdvance(title) + 100);
    // A one-word text too: the title decides the width.
    const auto short_box =
        make_message_box(nullptr, QMessageBox::Warning, QStringLiteral("Upload — Google Drive"),
                         QStringLiteral("No."));
    short_box->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(short_box.get()));
    EXPECT_GT(short_box->width(),
              QFontMetrics(short_box->font()).horizontalAdvance(short_box->windowTitle()) + 100);
}

// In the program's own look, a text of one line shows whole beside a short title, and a long one
// wraps inside the box instead of running past its edge.
TEST(MessageBox, ShowsItsWholeText) {
    testing::test_application();
    apply_theme(nullptr);
    for (const char* text :
         {"Enter the 8-digit event code from your event admin.",
          "The Lumora service cannot be reached: the connection was refused. Check the network "
          "and try again; the photos already sent stay sent and are not sent twice."}) {
        SCOPED_TRACE(text);
        const auto box = make_message_box(nullptr, QMessageBox::Critical,
                                          QStringLiteral("Validation"), QString::fromUtf8(text));
        box->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
        const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(box->rect().contains(label->geometry()));
        if (label->wordWrap()) {
            EXPECT_GE(label->height(), label->heightForWidth(label->width()));
        } else {
            EXPECT_GE(label->width(), label->sizeHint().width());
        }
    }
}

}  // namespace
}  // namespace lumora
