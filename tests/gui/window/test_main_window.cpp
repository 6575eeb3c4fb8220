// The main window as built: title, sizes, tabs, what each control shows at start, the
// activity log, every window size, and the start-up connection check.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFontInfo>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextEdit>
#include <string>
#include <vector>

#include "support/devserver_fixture.h"
#include "support/window_harness.h"

namespace lumora {
namespace {

using testing::DevServer;
using testing::HarnessOptions;
using testing::wait_until;
using testing::WindowHarness;

// Tests compare this with the whole status text by equality, so a change of wording in the window,
// even of the dash, has to be made here too.
const QString CANNOT_REACH =
    QStringLiteral("Cannot reach Lumora server — check your internet connection");

// Keeps the drop-down's order, so comparing the result with a literal list checks the number of
// choices and their sequence as well as their texts.
QStringList combo_items(const QComboBox* combo) {
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    return items;
}

// A widget lies wholly inside the window's visible area (not scrolled or pushed away).
bool fully_visible(const QWidget* widget, const QWidget* window) {
    // Qt calls a widget visible only when its ancestors are shown too. A button on the tab page
    // that is not current fails here, so callers show the window and switch to the right tab
    // first.
    if (!widget->isVisible()) return false;
    const QRect in_window(widget->mapTo(window, QPoint(0, 0)), widget->size());
    if (!window->rect().contains(in_window)) return false;
    // Inside every ancestor's visible part too (a scroll area's viewport clips).
    for (const QWidget* parent = widget->parentWidget(); parent && parent != window;
         parent = parent->parentWidget()) {
        // The window check alone would pass a widget that a smaller container cuts off. In a
        // viewport 510 pixels high, a button at y 500 with height 30 reaches row 529 and fails,
        // even if the window itself is 680 high. The loop stops before the window because that was
        // checked above.
        const QRect in_parent(widget->mapTo(parent, QPoint(0, 0)), widget->size());
        if (!parent->rect().contains(in_parent)) return false;
    }
    return true;
}

TEST(MainWindow, TitleSizesAndTabs) {
    WindowHarness window;
    MainWindow* root = window.window.get();
    EXPECT_EQ(root->windowTitle(), QStringLiteral("Lumora — Photographer Upload"));
    // Read before anything shows or resizes the window, so this is the size it was built with.
    EXPECT_EQ(root->size(), QSize(820, 680));
    EXPECT_EQ(root->minimumSize(), QSize(700, 560));

    auto* notebook = window.find<QTabWidget>("notebook");
    ASSERT_EQ(notebook->count(), 2);
    EXPECT_EQ(notebook->tabText(0), QStringLiteral("  Upload  "));
    EXPECT_EQ(notebook->tabText(1), QStringLiteral("  Tools  "));
    EXPECT_EQ(notebook->currentIndex(), 0);

    root->show();
    // Asks for less than the minimum on both sides. Qt holds a resize to the minimum size, and the
    // checks accept anything from there up.
    root->resize(300, 200);
    EXPECT_GE(root->width(), 700);
    EXPECT_GE(root->height(), 560);
}

TEST(MainWindow, EverySizeKeepsTheActionButtonsInViewAndGivesTheLogTheRest) {
    WindowHarness window;
    MainWindow* root = window.window.get();
    root->show();
    auto* notebook = window.find<QTabWidget>("notebook");
    // Zero lets the first size pass the growth check. After that the sizes must stay in order of
    // rising height (560, 680, 768, 1000), because each log height is compared with the one
    // before.
    int log_height_before = 0;
    for (const QSize size :
         {QSize(700, 560), QSize(820, 680), QSize(1366, 768), QSize(1400, 1000)}) {
        // Packs both sides into one number for the failure message: 820 by 680 reads 8200680.
        SCOPED_TRACE(size.width() * 10000 + size.height());
        root->resize(size);
        notebook->setCurrentIndex(0);
        testing::settle(root);
        EXPECT_TRUE(fully_visible(window.button("startUploadButton"), root));
        EXPECT_TRUE(fully_visible(window.button("cancelButton"), root));
        EXPECT_TRUE(fully_visible(window.find("statusLine"), root));
        // The Tools buttons count as visible only while their page is current, so the tab changes
        // before they are measured, and the layout is settled again.
        notebook->setCurrentIndex(1);
        testing::settle(root);
        EXPECT_TRUE(fully_visible(window.button("compressButton"), root));
        EXPECT_TRUE(fully_visible(window.button("toolsCancelButton"), root));

        QTextEdit* log = window.log();
        // Even the smallest window leaves room for three lines of log text. Measuring in line
        // spacing keeps the rule independent of the font.
        EXPECT_GE(log->height(), 3 * QFontMetrics(log->font()).lineSpacing());
        // The tabs may reach down to the progress bar's top edge but not past it, so at small
        // sizes the two do not run into each other.
        EXPECT_LE(notebook->geometry().bottom(), window.bar()->mapTo(root, QPoint()).y());
        // The log takes the extra height of a taller window.
        EXPECT_GE(log->height(), log_height_before);
        log_height_before = log->height();
    }
    // Runs after the loop, so it measures the log at 1400 by 1000. The product is halved last:
    // with a line spacing of 17 pixels the log needs 14 * 17 / 2 = 119 pixels, seven lines.
    EXPECT_GE(window.log()->height(), 14 * QFontMetrics(window.log()->font()).lineSpacing() / 2);
}

TEST(MainWindow, LongTextsAreCutWithTheirFullTextAsTooltip) {
    WindowHarness window;
    window.window->show();
    window.window->resize(700, 560);
    testing::settle(window.window.get());
    auto* status = window.find<ElidedLabel>("statusLine");
    const QString long_status = QStringLiteral("Uploading ") + QString(40, QLatin1Char('x')) +
                                QStringLiteral(" — ") + QString(120, QLatin1Char('y'));
    // The text is 173 characters long (10 + 40 + 3 + 120), far more than a window 700 pixels wide
    // can show on one line.
    status->set_full_text(long_status);
    EXPECT_TRUE(status->text().endsWith(QStringLiteral("…")));
    EXPECT_EQ(status->toolTip(), long_status);
    // Nothing pushes the window wider than the user made it.
    EXPECT_EQ(window.window->width(), 700);

    // A wide window shows the whole text and needs no tooltip.
    window.window->resize(2400, 700);
    // The text is not set again after the resize. The label has to keep the full text itself and
    // work out the cut anew from its new width, dropping the tooltip once nothing is cut.
    testing::settle(window.window.get());
    EXPECT_EQ(status->text(), long_status);
    EXPECT_EQ(status->toolTip(), QString());
}

// The header's subtitle is never cut: in a face wider than the theme's (Windows' stand-ins
// under Wine) and at the smallest window it takes more lines, all of them shown.
TEST(MainWindow, TheHeaderShowsItsWholeSubtitleInAnyFontAndWidth) {
    WindowHarness window;
    window.window->show();
    auto* subtitle = window.find<QLabel>("subtitle");
    const QString whole = QStringLiteral(
        "Fast bulk upload. Enter your event code and email, then choose this PC or a Google "
        "Drive folder. Photos follow the event quality setting (original or scaled).");
    // QFontInfo gives the size of the font really in use; QFont's own pixelSize() is -1 when the
    // size was set in points.
    const int theme_size = QFontInfo(subtitle->font()).pixelSize();
    // The second pass stands for a wider face by enlarging the text by half, in whole pixels: 15
    // becomes 22.
    for (const int pixels : {theme_size, theme_size * 3 / 2}) {
        subtitle->setStyleSheet(QStringLiteral("font-size: %1px;").arg(pixels));
        for (const QSize size : {QSize(820, 680), QSize(700, 560)}) {
            SCOPED_TRACE(
                QStringLiteral("%1 px at %2 px wide").arg(pixels).arg(size.width()).toStdString());
            window.window->resize(size);
            testing::settle(window.window.get());
            // The larger text must wrap into more lines, not force the window wider than it was
            // asked to be.
            EXPECT_EQ(window.window->width(), size.width());
            EXPECT_EQ(subtitle->text(), whole);
            EXPECT_TRUE(fully_visible(subtitle, window.window.get()));
            // Every line it needs at its width fits in the height it was given.
            EXPECT_GE(subtitle->height(), subtitle->heightForWidth(subtitle->width()));
            // Without this a narrow, tall column of text would pass the checks above. At 700
            // pixels the subtitle must be wider than 350.
            EXPECT_GT(subtitle->width(), window.window->width() / 2);
        }
    }
}

TEST(MainWindow, ControlsStartInTheirStates) {
    WindowHarness window;
    EXPECT_FALSE(window.button("startUploadButton")->isEnabled());
    EXPECT_FALSE(window.button("cancelButton")->isEnabled());
    EXPECT_TRUE(window.button("compressButton")->isEnabled());
    EXPECT_FALSE(window.button("toolsCancelButton")->isEnabled());
    for (const char* name : testing::always_enabled_controls()) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(window.find(name)->isEnabled());
    }
    struct TextCase {
        const char* name;
        const char* text;
    };
    // The vector type is spelled out because a bare braced list of these structs gives the
    // range-for no type to deduce.
    for (const TextCase& c : std::vector<TextCase>{
             {"assignmentHint", "Not validated yet"},
             {"chooseFolderText", "No folder selected"},
             {"fileCountLine", ""},
             {"compressSourceText", "No folder selected"},
             {"statusLine", "Ready"},  // the connection check is off here
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(window.text(c.name), QString::fromUtf8(c.text));
    }
    EXPECT_EQ(window.entry("eventCodeEntry")->text(), QString());
    EXPECT_EQ(window.entry("emailEntry")->text(), QString());
    EXPECT_EQ(window.entry("driveUrlEntry")->text(), QString());
    EXPECT_EQ(window.entry("compressTargetEntry")->text(), QString());
    // The hint is only a placeholder. The entry's text stays empty, so code reading it cannot take
    // "No folder selected" for a path.
    EXPECT_EQ(window.entry("compressTargetEntry")->placeholderText(),
              QStringLiteral("No folder selected"));
    EXPECT_EQ(window.button("startUploadButton")->text(), QStringLiteral("Start upload"));
    EXPECT_EQ(window.button("startUploadButton")->property("lumoraStyle").toString(),
              QStringLiteral("accent"));
    EXPECT_EQ(window.button("compressButton")->property("lumoraStyle").toString(),
              QStringLiteral("accent"));
    EXPECT_EQ(window.find("assignmentHint")->property("lumoraStyle").toString(),
              QStringLiteral("muted"));

    // Read-only drop-downs with their choices; the keys travel as item data.
    QComboBox* source = window.combo("sourceCombo");
    EXPECT_FALSE(source->isEditable());
    EXPECT_EQ(combo_items(source),
              QStringList({QStringLiteral("This PC"), QStringLiteral("Google Drive")}));
    EXPECT_EQ(source->currentText(), QStringLiteral("This PC"));
    QComboBox* size = window.combo("maxFileSizeCombo");
    EXPECT_FALSE(size->isEditable());
    EXPECT_EQ(combo_items(size),
              QStringList({QStringLiteral("1 MB"), QStringLiteral("2 MB"), QStringLiteral("3 MB"),
                           QStringLiteral("4 MB"), QStringLiteral("5 MB")}));
    EXPECT_EQ(size->currentText(), QStringLiteral("2 MB"));
    // The label and the key differ: the user reads "2 MB" while code reading the item data gets
    // "2mb".
    EXPECT_EQ(size->currentData().toString(), QStringLiteral("2mb"));

    // This window is never shown, so isVisible() would be false for both panels. isHidden() tells
    // whether a panel itself was hidden, which is what the chosen source decides.
    EXPECT_FALSE(window.find("localFolderPanel")->isHidden());
    EXPECT_TRUE(window.find("drivePanel")->isHidden());

    EXPECT_EQ(window.bar()->minimum(), 0);
    EXPECT_EQ(window.bar()->maximum(), 100);
    // A new QProgressBar has no progress yet and reports -1, so 0 holds only if the window sets
    // it.
    EXPECT_EQ(window.bar()->value(), 0);
    EXPECT_TRUE(window.log()->toPlainText().isEmpty());
}

TEST(MainWindow, LogIsReadOnlyAndEveryEntryLeavesTheEndVisible) {
    WindowHarness window;
    window.window->show();
    QTextEdit* log = window.log();
    EXPECT_TRUE(log->isReadOnly());
    EXPECT_EQ(log->wordWrapMode(), QTextOption::WordWrap);

    // Pressing Cancel with nothing running writes a line each time; it fills the log.
    window.button("cancelButton")->setEnabled(true);
    for (int i = 0; i < 60; ++i) {
        window.button("cancelButton")->click();
        QScrollBar* bar = log->verticalScrollBar();
        // While the log still fits its view, value and maximum are both 0 and this holds
        // trivially. The check after the loop proves that the entries did overflow it.
        ASSERT_EQ(bar->value(), bar->maximum()) << "after entry " << i;
    }
    EXPECT_GT(log->verticalScrollBar()->maximum(), 0);

    log->setFocus();
    QTest::keyClicks(log, QStringLiteral("typed"));
    EXPECT_FALSE(log->toPlainText().contains(QStringLiteral("typed")));
}

TEST(MainWindow, ConnectionCheckReportsReachableService) {
    DevServer server;
    WindowHarness window(HarnessOptions{server.settings(), std::nullopt, true});
    // Read before the wait below runs the event loop for the answer, so the window must show the
    // interim text from the start.
    EXPECT_EQ(window.status(), QStringLiteral("Checking connection…"));
    EXPECT_TRUE(wait_until(
        [&] { return window.status() == QStringLiteral("Connected — ready to upload"); }));
    EXPECT_TRUE(window.log()->toPlainText().isEmpty());
    EXPECT_TRUE(window.dialogs.calls.empty());
}

TEST(MainWindow, ConnectionCheckFailuresGoToStatusAndLog) {
    // Each entry is one bad answer. The last has status 200 with an HTML page, so a success code
    // alone must not count as the service being reachable.
    const std::vector<nlohmann::json> faults = {
        {{"not_json", true}},
        {{"redirect", "/api/health"}},
        {{"status", 503}},
        {{"status", 200}, {"body", "<html>hello</html>"}, {"content_type", "text/html"}},
    };
    DevServer server;
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.dump());
        // The answer is scripted before the window exists, because the check starts with the
        // window. Each fault therefore also needs a window of its own.
        server.script("/api/health", nlohmann::json::array({fault}));
        WindowHarness window(HarnessOptions{server.settings(), std::nullopt, true});
        ASSERT_TRUE(wait_until([&] { return window.status() == CANNOT_REACH; }));
        // Status and log are awaited separately, so the test does not depend on which is written
        // first.
        ASSERT_TRUE(wait_until([&] { return !window.log()->toPlainText().isEmpty(); }));
        const QString log = window.log()->toPlainText();
        EXPECT_TRUE(log.startsWith(QStringLiteral("Connection check failed: ")))
            << log.toStdString();
        EXPECT_EQ(log.count(QLatin1Char('\n')), 0);  // one entry, one line
        EXPECT_TRUE(window.dialogs.calls.empty());
        EXPECT_EQ(window.find<ElidedLabel>("statusLine")->tone(), Tone::Error);
        // A failed check must not lock the user out: validation can still be tried, and
        // compressing stays available.
        EXPECT_TRUE(window.button("validateButton")->isEnabled());
        EXPECT_TRUE(window.button("compressButton")->isEnabled());
    }
}

TEST(MainWindow, AFailedSilentValidationKeepsTheCannotReachStatus) {
    testing::TempFolder folder("lumora-gui-prefs");
    // With both fields saved, the window validates on its own at start, so a validation and a
    // connection check are under way together.
    testing::write_file(folder / "upload_prefs.json",
                        "{\"event_code\": \"12345678\", \"email\": \"ph@example.com\"}");
    Settings nowhere;
    nowhere.api_base_url = "https://127.0.0.1:9";
    WindowHarness window(HarnessOptions{nowhere, folder / "upload_prefs.json", true});
    ASSERT_TRUE(wait_until(
        [&] { return window.last_log_line().startsWith(QStringLiteral("Validation failed: ")); }));
    // The connection check's answer is in too: neither overwrites the other.
    ASSERT_TRUE(window.wait_background_answers_in());
    // The failed validation shows in the log and in the hint's error tone, and leaves the status
    // line to the connection check, whichever answer comes first.
    EXPECT_EQ(window.status(), CANNOT_REACH);
    EXPECT_EQ(window.find<ElidedLabel>("assignmentHint")->tone(), Tone::Error);
    EXPECT_TRUE(window.dialogs.calls.empty());
}

TEST(MainWindow, ClosingWhileTheCheckWaitsEndsQuietly) {
    DevServer server;
    // The server holds its answer back, so the check is still open when the window goes. The
    // server is declared outside the inner block and outlives the window.
    server.script("/api/health", nlohmann::json::array({{{"stall", true}}}));
    {
        WindowHarness window(HarnessOptions{server.settings(), std::nullopt, true});
        EXPECT_EQ(window.status(), QStringLiteral("Checking connection…"));
    }
    // Whatever the stalled check would still say arrives with the events now, and is dropped.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // Reaching this line is the result: closing neither hung on the open request nor crashed on an
    // answer delivered late.
    SUCCEED();
}

}  // namespace
}  // namespace lumora
