// An e-mail address is never split at its hyphen where the window wraps lines: the activity log
// and message boxes show its hyphens as non-breaking ones, and the run's log keeps the text.

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>

#include "app/activity_panel.h"
#include "app/message_box.h"
#include "app/unbroken_addresses.h"
#include "support/window_harness.h"

namespace lumora {
namespace {

const QString ADDRESS = QStringLiteral("lumora-drive@lumora-devserver.iam.gserviceaccount.com");
const QString SCANNED =
    QStringLiteral(
        "Scanned Google Drive folder \"Shoot1\": 2 image(s) including subfolders. "
        "System account: ") +
    ADDRESS + QStringLiteral(".");
const QChar NON_BREAKING_HYPHEN(0x2011);

// Whether a line of `layout` begins inside the characters [start, end).
bool splits(QTextLayout& layout, qsizetype start, qsizetype end) {
    for (int i = 0; i < layout.lineCount(); ++i) {
        const int line_start = layout.lineAt(i).textStart();
        if (line_start > start && line_start < end) return true;
    }
    return false;
}

// Whether word wrap at `width` splits the address inside `text`.
bool plain_layout_splits(const QString& text, const QFont& font, qreal width) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
        line.setLineWidth(width);
    layout.endLayout();
    const qsizetype start = text.indexOf(ADDRESS);
    return splits(layout, start, start + ADDRESS.size());
}

TEST(UnbrokenAddresses, OnlyTheHyphensOfAddressesChange) {
    struct Case {
        QString text;
        QString shown;
    };
    const QString nb(NON_BREAKING_HYPHEN);
    for (const Case& c : {
             Case{SCANNED, QString(SCANNED).replace(QLatin1Char('-'), nb)},
             Case{QStringLiteral("Not assigned: ann-marie@x-y.io - ask the organiser"),
                  QStringLiteral("Not assigned: ann") + nb + QStringLiteral("marie@x") + nb +
                      QStringLiteral("y.io - ask the organiser")},
             Case{QStringLiteral("\"a-b@c.io\" and e-mail"),
                  QStringLiteral("\"a") + nb + QStringLiteral("b@c.io\" and e-mail")},
             Case{QStringLiteral("Re-encoding ERR-0014.jpg"),
                  QStringLiteral("Re-encoding ERR-0014.jpg")},
             Case{QStringLiteral("a - @ - b"), QStringLiteral("a - @ - b")},
         }) {
        EXPECT_EQ(with_unbroken_addresses(c.text), c.shown) << c.text.toStdString();
    }
}

TEST(UnbrokenAddresses, TheLogNeverSplitsAnAddressAtANarrowWidth) {
    testing::test_application();
    ActivityPanel panel(QApplication::font());
    QSignalSpy logged(&panel, &ActivityPanel::logged);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    panel.append_log(SCANNED);
    ASSERT_EQ(logged.size(), 1);
    EXPECT_EQ(logged[0][0].toString(), SCANNED);  // the run's log keeps the address as it is

    QTextEdit* log = panel.log();
    const QFontMetrics metrics(log->font());
    const int address_width = metrics.horizontalAdvance(ADDRESS);
    int widths_that_split_plain_text = 0;
    for (int width = address_width + 40; width < 3 * address_width; width += 17) {
        panel.resize(width, 300);
        QApplication::processEvents();
        const QTextBlock block = log->document()->lastBlock();
        log->document()->documentLayout()->blockBoundingRect(block);  // lays the block out
        QTextLayout* layout = block.layout();
        ASSERT_GT(layout->lineCount(), 0);
        const qreal line_width = layout->lineAt(0).width();
        const qsizetype start = block.text().indexOf(with_unbroken_addresses(ADDRESS));
        ASSERT_GE(start, 0) << block.text().toStdString();
        EXPECT_FALSE(splits(*layout, start, start + ADDRESS.size())) << "width " << width;
        if (plain_layout_splits(SCANNED, log->font(), line_width)) ++widths_that_split_plain_text;
    }
    // The plain text does break at the hyphens at some of these widths: the test sees the fault.
    EXPECT_GT(widths_that_split_plain_text, 0);
}

TEST(UnbrokenAddresses, AMessageBoxShowsTheAddressWhole) {
    testing::test_application();
    const auto box = make_message_box(nullptr, QMessageBox::Warning, QStringLiteral("Upload"),
                                      QStringLiteral("Share the folder with ") + ADDRESS);
    EXPECT_EQ(box->text(), QStringLiteral("Share the folder with ") +
                               QString(ADDRESS).replace(QLatin1Char('-'), NON_BREAKING_HYPHEN));
}

}  // namespace
}  // namespace lumora
