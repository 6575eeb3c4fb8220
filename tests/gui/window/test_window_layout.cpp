// The window as a user sees it at every size: how many lines of the log show, that the page
// shows whole and the chosen folder stays in view, buttons at their natural width, a short
// screen's smaller window, and a log that keeps to its end through resizes.

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <algorithm>
#include <string>
#include <vector>

#include "app/activity_panel.h"
#include "app/window_fit.h"
#include "support/temp_folder.h"
#include "support/window_harness.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using testing::WindowHarness;

// The whole lines of the log that its visible part shows.
int visible_log_lines(const QTextEdit* log) {
    const int text_height = log->viewport()->height() - int(log->document()->documentMargin());
    return text_height / QFontMetrics(log->font()).lineSpacing();
}

// A widget lies wholly inside the window and every ancestor's visible part (a scroll area's
// viewport clips).
bool fully_visible(const QWidget* widget, const QWidget* window) {
    if (!widget->isVisible()) return false;
    for (const QWidget* parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
        const QRect in_parent(widget->mapTo(parent, QPoint(0, 0)), widget->size());
        if (!parent->rect().contains(in_parent)) return false;
        if (parent == window) break;
    }
    return true;
}

class WindowLayout : public ::testing::Test {
  protected:
    void show_at(QSize size) {
        root()->show();
        root()->resize(size);
        testing::settle(root());
    }
    void show_tab(int index) {
        window.find<QTabWidget>("notebook")->setCurrentIndex(index);
        testing::settle(root());
    }
    MainWindow* root() const { return window.window.get(); }
    // The page scrollers whose page is in view, with their scroll range.
    std::vector<int> page_scroll_ranges() const {
        std::vector<int> ranges;
        for (QScrollArea* area : root()->findChildren<QScrollArea*>()) {
            if (area->isVisible()) ranges.push_back(area->verticalScrollBar()->maximum());
        }
        return ranges;
    }

    testing::TempFolder photos{"lumora-layout-photos-with-a-rather-long-folder-name"};
    // In the program's own look: its fonts and style sheet decide the room every part takes.
    WindowHarness window{testing::HarnessOptions{{}, std::nullopt, false, true}};
};

TEST_F(WindowLayout, TheLogShowsItsLinesAndThePageShowsWholeAtEverySize) {
    struct Case {
        QSize size;
        int least_lines;
    };
    const fs::path deep = photos / "2026" / "weddings" / "Saturday ceremony and reception";
    fs::create_directories(deep);
    window.choose_folder("chooseFolderButton", deep);
    const std::vector<Case> cases = {
        {QSize(700, 560), 3}, {QSize(820, 680), 6}, {QSize(1366, 768), 14}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size.width() * 10000 + c.size.height());
        show_at(c.size);
        for (int tab : {1, 0}) {
            show_tab(tab);
            // No page scrolls: each shows whole, without a scroll bar of a few pixels.
            for (int range : page_scroll_ranges()) EXPECT_EQ(range, 0);
        }
        const int lines = visible_log_lines(window.log());
        EXPECT_GE(lines, c.least_lines);
        std::cout << "log lines at " << c.size.width() << "x" << c.size.height() << ": " << lines
                  << "\n";
        // The chosen folder and its count stay in view; a long path keeps its last folder.
        EXPECT_TRUE(fully_visible(window.find("chooseFolderText"), root()));
        EXPECT_TRUE(fully_visible(window.find("fileCountLine"), root()));
        EXPECT_TRUE(window.find<QLabel>("chooseFolderText")
                        ->text()
                        .endsWith(QStringLiteral("Saturday ceremony and reception")))
            << window.find<QLabel>("chooseFolderText")->text().toStdString();
        EXPECT_TRUE(fully_visible(window.button("startUploadButton"), root()));
        EXPECT_TRUE(fully_visible(window.find("statusLine"), root()));
    }
    // A Drive source shows whole too.
    show_at(QSize(700, 560));
    window.select_source(QStringLiteral("Google Drive"));
    testing::settle(root());
    for (int range : page_scroll_ranges()) EXPECT_EQ(range, 0);
    EXPECT_TRUE(fully_visible(window.button("scanDriveButton"), root()));
    EXPECT_TRUE(fully_visible(window.find("driveHint"), root()));
}

TEST_F(WindowLayout, ButtonsKeepTheirNaturalWidthInAWideWindow) {
    show_at(QSize(1366, 768));
    for (int tab : {0, 1}) {
        show_tab(tab);
        for (QPushButton* button : root()->findChildren<QPushButton*>()) {
            if (!button->isVisible()) continue;
            SCOPED_TRACE(button->objectName().toStdString());
            // Pause keeps the width of its longer label, Resume.
            EXPECT_LE(button->width(),
                      std::max(button->sizeHint().width(), button->minimumWidth()));
        }
    }
}

TEST_F(WindowLayout, AShortScreenGetsAWindowThatFitsIt) {
    // 1366×768 at 150 %: 910×512 in the window's own pixels.
    const QSize available(910, 512);
    const WindowSizes sizes = fit_window_sizes(QSize(820, 680), QSize(700, 560), available);
    EXPECT_LE(sizes.size.height() + FRAME_ALLOWANCE, available.height());
    EXPECT_LE(sizes.size.width(), available.width());
    EXPECT_LE(sizes.minimum.height(), sizes.size.height());
    EXPECT_EQ(sizes.minimum.width(), 700);

    // The window takes that size in the program's own look: the page, the log's lines, the
    // buttons and the status all fit.
    root()->setMinimumSize(sizes.minimum);
    show_at(sizes.size);
    EXPECT_EQ(root()->size(), sizes.size);
    // Both pages and a Drive source show whole: no scroll bar of a pixel or two.
    for (int tab : {1, 0}) {
        show_tab(tab);
        for (int range : page_scroll_ranges()) EXPECT_EQ(range, 0) << "tab " << tab;
    }
    window.select_source(QStringLiteral("Google Drive"));
    testing::settle(root());
    for (int range : page_scroll_ranges()) EXPECT_EQ(range, 0) << "Drive";
    window.select_source(QStringLiteral("This PC"));
    testing::settle(root());
    EXPECT_GE(visible_log_lines(window.log()), 3);
    EXPECT_TRUE(fully_visible(window.button("startUploadButton"), root()));
    EXPECT_TRUE(fully_visible(window.find("statusLine"), root()));
    EXPECT_TRUE(fully_visible(window.find("activityLogCard"), root()));

    // A screen with room keeps the usual sizes.
    const WindowSizes roomy = fit_window_sizes(QSize(820, 680), QSize(700, 560), QSize(1920, 1040));
    EXPECT_EQ(roomy.size, QSize(820, 680));
    EXPECT_EQ(roomy.minimum, QSize(700, 560));
}

TEST_F(WindowLayout, TheLogKeepsToItsEndThroughResizesUnlessScrolledBack) {
    show_at(QSize(820, 680));
    QTextEdit* log = window.log();
    auto* form = window.form();
    for (int i = 0; i < 80; ++i) {
        Q_EMIT form->log_message(QStringLiteral("line %1 of a log long enough to wrap when the "
                                                "window is narrow, and then some more words")
                                     .arg(i));
    }
    QScrollBar* bar = log->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    for (const QSize size : {QSize(700, 560), QSize(1366, 768), QSize(700, 900)}) {
        SCOPED_TRACE(size.width() * 10000 + size.height());
        root()->resize(size);
        testing::settle(root());
        EXPECT_EQ(bar->value(), bar->maximum());
    }
    // At its end the last line shown is the last entry, not an empty line after it.
    const QTextBlock last = log->document()->lastBlock();
    EXPECT_EQ(last.text(), QStringLiteral("line 79 of a log long enough to wrap when the window is "
                                          "narrow, and then some more words"));
    QTextCursor end(log->document());
    end.movePosition(QTextCursor::End);
    const QRect end_shown = log->cursorRect(end);
    EXPECT_LE(end_shown.bottom(), log->viewport()->height());
    EXPECT_GT(end_shown.bottom(),
              log->viewport()->height() - 2 * QFontMetrics(log->font()).lineSpacing());
    // Scrolled back by the user: a resize leaves the place alone, and so does a new entry.
    bar->setValue(bar->maximum() / 2);
    const int place = bar->value();
    root()->resize(QSize(820, 680));
    testing::settle(root());
    EXPECT_EQ(bar->value(), place);
    Q_EMIT form->log_message(QStringLiteral("one more"));
    testing::settle(root());
    EXPECT_EQ(bar->value(), place);
    // A new run is read from its newest line.
    auto* activity = window.window->findChild<ActivityPanel*>();
    ASSERT_NE(activity, nullptr);
    activity->start_run(3, false);
    EXPECT_EQ(bar->value(), bar->maximum());
}

}  // namespace
}  // namespace lumora
