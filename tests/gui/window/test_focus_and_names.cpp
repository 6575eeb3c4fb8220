// Keyboard and assistive use: every Tab stop shows that it has the focus, the accent buttons
// with a ring that stands out from their fill, and every control tells its name and purpose.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/elided_label.h"
#include "app/theme.h"
#include "support/window_harness.h"

namespace lumora {
namespace {

using testing::WindowHarness;

// The widgets Tab stops at, in order, starting from the first.
std::vector<QWidget*> tab_stops(QWidget* window) {
    std::vector<QWidget*> stops;
    for (QWidget* widget = window->nextInFocusChain(); widget != window;
         widget = widget->nextInFocusChain()) {
        if ((widget->focusPolicy() & Qt::TabFocus) && widget->isVisible() && widget->isEnabled() &&
            !widget->focusProxy()) {
            stops.push_back(widget);
        }
    }
    return stops;
}

class FocusAndNames : public ::testing::Test {
  protected:
    void SetUp() override {
        apply_theme(nullptr);
        window.window->show();
        window.window->resize(820, 680);
        window.window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.window.get()));
        // Both accent buttons take the focus when they may be pressed.
        window.button("startUploadButton")->setEnabled(true);
    }
    void TearDown() override { qApp->setStyleSheet(QString()); }

    QImage look_of(QWidget* widget) {
        testing::settle(window.window.get());
        return widget->grab().toImage();
    }

    WindowHarness window;
};

TEST_F(FocusAndNames, EveryTabStopShowsItsFocus) {
    for (int tab : {0, 1}) {
        window.find<QTabWidget>("notebook")->setCurrentIndex(tab);
        testing::settle(window.window.get());
        const std::vector<QWidget*> stops = tab_stops(window.window.get());
        ASSERT_GT(stops.size(), 5u);
        std::map<QWidget*, QImage> unfocused;
        window.find("statusLine")->setFocus();  // a place that is no stop
        for (QWidget* stop : stops) unfocused[stop] = look_of(stop);

        // Round the chain with the Tab key, as a keyboard user does.
        stops.front()->setFocus(Qt::OtherFocusReason);
        std::vector<QWidget*> visited;
        for (std::size_t step = 0; step < stops.size(); ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* stop = QApplication::focusWidget();
            ASSERT_NE(stop, nullptr);
            SCOPED_TRACE(stop->objectName().toStdString() + " " + stop->metaObject()->className());
            ASSERT_EQ(unfocused.count(stop), 1u) << "a Tab stop that is not a control";
            EXPECT_NE(look_of(stop), unfocused[stop]);
            visited.push_back(stop);
        }
        EXPECT_EQ(std::set<QWidget*>(visited.begin(), visited.end()).size(), stops.size());
    }
}

// Tab onto `target` from the stop before it, so that the focus shows as a keyboard user's.
void tab_onto(QWidget* target) {
    QWidget* before = target->previousInFocusChain();
    while (!(before->focusPolicy() & Qt::TabFocus) || !before->isVisible() ||
           !before->isEnabled() || before->focusProxy()) {
        before = before->previousInFocusChain();
    }
    before->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(before, Qt::Key_Tab);
}

TEST_F(FocusAndNames, TheAccentButtonsFocusRingStandsOutFromTheirFill) {
    for (const char* name : {"startUploadButton", "compressButton"}) {
        SCOPED_TRACE(name);
        QPushButton* button = window.button(name);
        window.find<QTabWidget>("notebook")
            ->setCurrentIndex(std::string(name) == "compressButton" ? 1 : 0);
        testing::settle(window.window.get());
        tab_onto(button);
        ASSERT_TRUE(button->hasFocus());
        const QImage focused = look_of(button);
        // The outer ring is the dark ring colour, and a white ring lies inside it.
        const int middle = focused.height() / 2;
        EXPECT_EQ(focused.pixelColor(0, middle), QColor(THEME.focus_ring));
        bool white_inside = false;
        for (int x = 2; x < 12; ++x) {
            if (focused.pixelColor(x, middle) == QColor(Qt::white)) white_inside = true;
        }
        EXPECT_TRUE(white_inside);
    }
}

TEST_F(FocusAndNames, EveryControlHasAnAccessibleNameAndDescription) {
    int checked = 0;
    for (QWidget* widget : window.window->findChildren<QWidget*>()) {
        // Controls of the window itself (a drop-down's list is a window of its own), not
        // parts a widget keeps hidden (the tab bar's scroll arrows).
        if (!(widget->focusPolicy() & Qt::TabFocus) || widget->focusProxy() ||
            widget->window() != window.window.get() || widget->isHidden()) {
            continue;
        }
        SCOPED_TRACE(widget->objectName().toStdString() + " " + widget->metaObject()->className());
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
        ASSERT_NE(face, nullptr);
        if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
            // A tab bar speaks of its tabs. Qt 6.4 gives a tab no description of its own; its
            // tooltip is what assistive technology can read on hover.
            ASSERT_GE(face->childCount(), tabs->count());  // and the scroll arrows
            for (int i = 0; i < tabs->count(); ++i) {
                EXPECT_FALSE(face->child(i)->text(QAccessible::Name).trimmed().isEmpty());
                EXPECT_FALSE(tabs->tabToolTip(i).isEmpty());
            }
        } else {
            EXPECT_FALSE(face->text(QAccessible::Name).trimmed().isEmpty());
            EXPECT_FALSE(face->text(QAccessible::Description).trimmed().isEmpty());
        }
        ++checked;
    }
    EXPECT_GE(checked, 15);
}

// Return on a focused button presses it, as Space does; on a button that cannot be pressed it
// does nothing.
TEST_F(FocusAndNames, ReturnPressesTheFocusedButton) {
    for (const int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        QPushButton* choose = window.button("chooseFolderButton");
        window.dialogs.calls.clear();
        window.dialogs.folders.push_back(std::nullopt);  // the chooser is closed again
        choose->setFocus();
        ASSERT_TRUE(testing::wait_until([&] { return choose->hasFocus(); }));
        QTest::keyClick(choose, static_cast<Qt::Key>(key));
        ASSERT_TRUE(testing::wait_until([&] { return !window.dialogs.calls.empty(); }, 2000))
            << key;
        EXPECT_EQ(window.dialogs.calls[0].kind, QStringLiteral("folder")) << key;
    }
    // A press shows at once (the button goes down); a disabled one never does.
    QPushButton* cancel = window.button("cancelButton");
    cancel->setEnabled(false);
    QTest::keyClick(cancel, Qt::Key_Return);
    EXPECT_FALSE(cancel->isDown());
}

// What a screen reader says of the progress bar, the drop-downs (their labels, not their
// values) and a cut label (its whole text, not the cut one).
TEST_F(FocusAndNames, NamesSayWhatAControlIsAndCutLabelsTheirWholeText) {
    const auto name_of = [](QWidget* widget) {
        return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
    };
    EXPECT_EQ(name_of(window.bar()), QStringLiteral("Upload progress"));
    // A drop-down's value is its name here; the label it is labelled by names it.
    const auto label_of = [](QWidget* widget) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
        QStringList labels;
        for (const auto& [other, relation] : face->relations(QAccessible::Label)) {
            labels << other->text(QAccessible::Name);
        }
        return labels;  // its own label first, then the card it sits in
    };
    EXPECT_EQ(label_of(window.combo("sourceCombo")).value(0), QStringLiteral("Source"));
    EXPECT_EQ(label_of(window.combo("maxFileSizeCombo")).value(0), QStringLiteral("Max file size"));
    EXPECT_EQ(window.combo("sourceCombo")->accessibleName(), QStringLiteral("Source"));

    window.window->resize(700, 560);
    auto* line = window.find<ElidedLabel>("fileCountLine");
    const QString whole = QStringLiteral(
        "No folder selected yet — choose one or drop it here, "
        "and its photos are counted before anything is sent");
    line->set_full_text(whole);
    line->resize(120, line->height());
    ASSERT_NE(line->text(), whole);  // cut on screen
    EXPECT_EQ(name_of(line), whole);
}

}  // namespace
}  // namespace lumora
