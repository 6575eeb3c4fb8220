// The activity log's wrapped lines hang under the text after their line's mark, as the user sees
// them on screen, while the text the log holds (and copies) stays exactly what was logged.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

#include "app/activity_panel.h"
#include "app/hanging_indent.h"
#include "support/window_harness.h"

namespace lumora {
namespace {

TEST(HangingIndent, TheHangEndsAfterTheLinesMark) {
    struct Case {
        const char* line;
        qsizetype hang;
    };
    const Case cases[] = {
        {"[12/40] FAIL — IMG_1.jpg: no answer", 8},  // a run's position
        {"[1/1] OK — IMG_1.jpg", 6},
        {"    - IMG_1.jpg: no answer", 6},   // a report's list entry
        {"  Failed: 3", 4},                  // a report's line: two further in
        {"Connection lost — no answer", 2},  // no mark: two in
        {"[x/40] not a position", 2},
        {"[12/40]no space after it", 2},
        {"", 2},
    };
    for (const Case& c : cases) {
        const QString line = QString::fromUtf8(c.line);
        EXPECT_EQ(hanging_indent_length(line), c.hang) << c.line;
        EXPECT_EQ(hanging_indent_text(line).size(), c.hang) << c.line;
    }
}

class ActivityLogIndent : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::test_application();
        panel.resize(360, 400);
        panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    }
    // Where on screen the character at `offset` of block `block` is drawn.
    int x_of(const QTextBlock& block, int offset) const {
        QTextCursor cursor(block);
        cursor.setPosition(block.position() + offset);
        return panel.log()->cursorRect(cursor).left();
    }
    QTextBlock block_at(int index) const {
        return panel.log()->document()->findBlockByNumber(index);
    }
    ActivityPanel panel{QFontDatabase::systemFont(QFontDatabase::FixedFont)};
};

TEST_F(ActivityLogIndent, WrappedLinesStartUnderTheTextAfterTheMark) {
    const QString marked = QStringLiteral(
        "[12/40] FAIL — day1/IMG_0042.jpg: the Lumora service did not answer within 120 s; the "
        "photo goes again when the run is retried (11 uploaded, 1 failed, 0 skipped)");
    const QString unmarked = QStringLiteral(
        "Connection lost — the Lumora service cannot be reached. Waiting for the service; the "
        "upload carries on when it answers.");
    panel.append_log(marked + QLatin1Char('\n') + unmarked);
    panel.append_log(
        QStringLiteral("    - IMG_0042.jpg: the Lumora service did not answer "
                       "within 120 s, so the photo was not stored"));
    QApplication::processEvents();
    ASSERT_EQ(panel.log()->document()->blockCount(), 3);

    const int left = x_of(block_at(0), 0);
    const QFontMetricsF metrics(panel.log()->font());
    struct Case {
        int block;
        int hang;  // characters of the first line its wrapped lines start under
    };
    for (const Case& c : {Case{0, 8}, Case{1, 2}, Case{2, 6}}) {
        SCOPED_TRACE(c.block);
        const QTextBlock block = block_at(c.block);
        QTextLayout* layout = block.layout();
        ASSERT_GE(layout->lineCount(), 2) << "the panel is too wide for the line to wrap";
        EXPECT_EQ(x_of(block, 0), left);  // the first line starts at the left edge
        for (int line = 1; line < layout->lineCount(); ++line) {
            const int wrapped = x_of(block, layout->lineAt(line).textStart());
            const qreal hang = metrics.horizontalAdvance(QString(c.hang, QLatin1Char(' ')));
            EXPECT_NEAR(wrapped, left + hang, 1.0) << "line " << line;
        }
    }
    // A wrapped line of the position mark lines up with the text after it on the first line.
    EXPECT_EQ(x_of(block_at(0), block_at(0).layout()->lineAt(1).textStart()), x_of(block_at(0), 8));
}

TEST_F(ActivityLogIndent, TheLogHoldsAndCopiesTheTextAsLoggedWithoutAnEmptyLastLine) {
    const QStringList entries = {QStringLiteral("[1/2] OK — IMG_1.jpg"), QString(),
                                 QStringLiteral("Upload summary\n  Failed: 0")};
    for (const QString& entry : entries) panel.append_log(entry);
    const QString expected = entries.join(QLatin1Char('\n'));
    EXPECT_EQ(panel.log()->toPlainText(), expected);
    EXPECT_EQ(panel.log()->document()->lastBlock().text(), QStringLiteral("  Failed: 0"));

    panel.log()->selectAll();
    panel.log()->copy();
    EXPECT_EQ(QApplication::clipboard()->text(), expected);
}

}  // namespace
}  // namespace lumora
