// Defaults that keep the user's work safe: the quit question answers No to Enter and Escape,
// a folder drag is taken only as a copy or a link anywhere on the window, every chooser opens
// where the last one left off (across runs too), and a new target folder can be typed.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDropEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/dialogs.h"
#include "core/startup/paths.h"
#include "support/sample_images.h"
#include "support/temp_folder.h"
#include "support/window_harness.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::WindowHarness;

// Synthetic keys, clicks and drag events drive the real question boxes and the whole window, and
// the tests then look at widgets, recorded dialog calls and files on disk. The quit and start
// questions use QtDialogs itself, answered from a timer while the box is open. The other tests use
// the window harness, whose dialogs take their folders and answers from queues and record what was
// asked, so a test fills the queues before it presses a button. A restart opens a new window on
// the same stored settings, which is how values kept between runs are checked.
QString qpath(const fs::path& path) {
    return QString::fromStdString(path.string());
}

// Answers the question box that opens next as `user` does, and tells what the question answered.
bool answer(const std::function<bool(QtDialogs&)>& ask,
            const std::function<void(QMessageBox*)>& user) {
    QWidget parent;
    QtDialogs dialogs(&parent);
    // The question blocks until it is answered, so the answer is scheduled beforehand. The timer
    // fires once the box's own event loop is running, when the box is the active modal widget.
    QTimer::singleShot(0, [user] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // A failed assertion leaves just this lambda, before `user` could be handed a null box.
        ASSERT_NE(box, nullptr);
        user(box);
    });
    return ask(dialogs);
}

// The key goes to the box itself and not to one of its buttons, so the box's default and escape
// buttons decide the answer.
std::function<void(QMessageBox*)> key(Qt::Key pressed) {
    return [pressed](QMessageBox* box) { QTest::keyClick(box, pressed); };
}

TEST(SafeDefaults, TheQuitQuestionKeepsTheRunOnEnterAndEscape) {
    testing::test_application();
    const auto quit = [](QtDialogs& dialogs) {
        return dialogs.ask_yes_no_default_no(
            QStringLiteral("Quit"), QStringLiteral("A task is running. Stop it and quit?"));
    };
    EXPECT_FALSE(answer(quit, key(Qt::Key_Return)));
    EXPECT_FALSE(answer(quit, key(Qt::Key_Escape)));
    // Pressing Yes outright must still work, otherwise a question that can only answer No would
    // pass the two checks above.
    EXPECT_TRUE(answer(quit, [](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); }));
    // A start's confirmation still takes Enter as Yes.
    const auto start = [](QtDialogs& dialogs) {
        return dialogs.ask_yes_no(QStringLiteral("Start upload"), QStringLiteral("Upload?"));
    };
    EXPECT_TRUE(answer(start, key(Qt::Key_Return)));
    EXPECT_FALSE(answer(start, key(Qt::Key_Escape)));
}

// Provides a source folder with two photos, a second empty folder, and a window. The photos differ
// in shape, so they are different images and not copies of one.
class SafeWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::write_file(photos / "a.jpg", testing::make_jpeg(64, 48));
        testing::write_file(photos / "b.jpg", testing::make_jpeg(48, 64));
    }

    TempFolder photos{"lumora-safe-photos"};
    TempFolder other{"lumora-safe-other"};
    // Declared last, so it is destroyed first, before either temporary folder goes away.
    WindowHarness window;
};

// Drags `folder` onto `target` as a file manager offering `possible` and proposing `proposed`;
// answers the action the drop was taken with, or none when it was refused.
std::optional<Qt::DropAction> drag_onto(QWidget* target, const fs::path& folder,
                                        Qt::DropActions possible, Qt::DropAction proposed) {
    // Both events hold a pointer to this data, so it has to outlive them.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(qpath(folder))});
    QDragEnterEvent enter(QPoint(5, 5), possible, &data, Qt::LeftButton, Qt::NoModifier);
    // Sets the action the window finds on arrival; the window may change it to another of the
    // possible ones before accepting.
    enter.setDropAction(proposed);
    QApplication::sendEvent(target, &enter);
    // A refused enter ends the drag, as it would on a desktop, and no drop is sent.
    if (!enter.isAccepted()) return std::nullopt;
    // An enter accepted as a move is reported at once. No case expects a move, so the test fails
    // there without going on to the drop.
    if (enter.dropAction() == Qt::MoveAction) return Qt::MoveAction;
    QDropEvent drop(QPointF(5, 5), possible, &data, Qt::LeftButton, Qt::NoModifier);
    drop.setDropAction(proposed);
    QApplication::sendEvent(target, &drop);
    if (!drop.isAccepted()) return std::nullopt;
    return drop.dropAction();
}

TEST_F(SafeWindow, AFolderIsTakenOnlyAsACopyOrALinkAnywhereOnTheWindow) {
    struct Case {
        const char* label;
        Qt::DropActions possible;
        Qt::DropAction proposed;
        // Empty when the drag must be refused.
        std::optional<Qt::DropAction> taken;
    };
    // A file manager may delete its originals after a drop taken as a move, so a move has to
    // become a copy, or a link where no copy is offered. When a move is all that is possible, the
    // drop is refused.
    const std::vector<Case> cases = {
        {"copy", Qt::CopyAction | Qt::MoveAction, Qt::CopyAction, Qt::CopyAction},
        {"move turned into a copy", Qt::CopyAction | Qt::MoveAction, Qt::MoveAction,
         Qt::CopyAction},
        {"move turned into a link", Qt::LinkAction | Qt::MoveAction, Qt::MoveAction,
         Qt::LinkAction},
        {"link", Qt::LinkAction, Qt::LinkAction, Qt::LinkAction},
        {"only a move", Qt::MoveAction, Qt::MoveAction, std::nullopt},
    };
    window.window->show();
    for (const char* part :
         {"uploadPage", "activityLog", "header", "subtitle", "emailEntry", "progressBar"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(part) + ": " + c.label);
            // A new window for every pair of part and case starts with no folder chosen. Without
            // it, the folder from an accepted drop would still be shown when the next one is
            // refused.
            window.restart();
            window.window->show();
            window.dialogs.folders.clear();
            QWidget* target = window.find(part);
            // A text edit is a scroll area, and its viewport is the widget that receives drops
            // over the text.
            if (auto* log = qobject_cast<QTextEdit*>(target)) target = log->viewport();
            EXPECT_EQ(drag_onto(target, photos.path(), c.possible, c.proposed), c.taken);
            const QString shown_folder =
                c.taken ? qpath(photos.path()) : QStringLiteral("No folder selected");
            EXPECT_EQ(window.text("chooseFolderText"), shown_folder);
        }
    }
    // On the Tools tab a folder dropped on the log becomes the source.
    window.restart();
    window.window->show();
    // The log is shared by the tabs, so the current tab decides which source the dropped folder
    // fills; the upload folder must stay unset.
    window.find<QTabWidget>("notebook")->setCurrentIndex(1);
    EXPECT_EQ(drag_onto(window.log()->viewport(), other.path(), Qt::CopyAction | Qt::MoveAction,
                        Qt::MoveAction),
              Qt::CopyAction);
    EXPECT_EQ(window.text("compressSourceText"), qpath(other.path()));
    EXPECT_EQ(window.text("chooseFolderText"), QStringLiteral("No folder selected"));
}

TEST_F(SafeWindow, EveryChooserOpensWhereTheLastOneLeftOffAcrossRuns) {
    const fs::path settings = window.prefs_folder / "window_settings.json";
    // Nothing is written before the first choice, so the file found further down comes from
    // choosing a folder.
    EXPECT_FALSE(fs::exists(settings));
    window.choose_folder("chooseFolderButton", photos.path());
    // One queued reply for each of the next two choosers; the empty one stands for a chooser
    // closed without a choice.
    window.dialogs.folders = {qpath(other.path()), std::nullopt};
    window.button("compressSourceButton")->click();
    window.button("compressTargetButton")->click();  // closed: nothing chosen, nothing kept
    auto choosers = window.dialogs.of_kind(QStringLiteral("folder"));
    ASSERT_EQ(choosers.size(), 3u);
    // The three buttons share one remembered folder. The first chooser has none to start from, the
    // second opens at the first's choice and the third at the second's.
    EXPECT_EQ(choosers[0].start_folder, QString());
    EXPECT_EQ(fs::path(choosers[1].start_folder.toStdString()), photos.path());
    EXPECT_EQ(fs::path(choosers[2].start_folder.toStdString()), other.path());
    EXPECT_TRUE(fs::exists(settings));
    // Choosing folders must not create the upload preferences, which live in a separate file.
    EXPECT_FALSE(fs::exists(window.prefs_folder / "upload_prefs.json"));

    // A new window (a new run) opens its first chooser at the same place.
    window.restart();
    window.dialogs.folders = {std::nullopt};
    window.button("chooseFolderButton")->click();
    choosers = window.dialogs.of_kind(QStringLiteral("folder"));
    ASSERT_EQ(choosers.size(), 1u);
    // The last chooser of the earlier window was closed empty, so the place kept is still the one
    // chosen before it.
    EXPECT_EQ(fs::path(choosers[0].start_folder.toStdString()), other.path());

    // A damaged settings file is as good as none.
    testing::write_file(settings, "{\"last_folder\": ");
    window.restart();
    window.dialogs.folders = {std::nullopt};
    window.button("chooseFolderButton")->click();
    EXPECT_EQ(window.dialogs.of_kind(QStringLiteral("folder")).at(0).start_folder, QString());
}

class TypedTarget : public SafeWindow {
  protected:
    // Types the target, chooses the source and presses "Compress folder", answering `yes`.
    void compress_into(const QString& typed, bool yes) {
        QLineEdit* entry = window.entry("compressTargetEntry");
        // A test may call this twice on the same window, and without clearing, the second path
        // would be typed onto the end of the first.
        entry->clear();
        QTest::keyClicks(entry, typed);
        window.dialogs.folders = {qpath(photos.path())};
        window.button("compressSourceButton")->click();
        // Queued before the start is pressed, because the question comes up during that press.
        window.dialogs.answers = {yes};
        window.press_start("compressButton");
        // Holds for a No as well, where no task was started. A failure here leaves this helper,
        // and the calling test carries on.
        ASSERT_TRUE(window.wait_idle());
    }
};

TEST_F(TypedTarget, ANewFolderIsMadeOnlyAfterTheConfirmation) {
    // Two levels are missing, so a Yes has to create the parent too. After a No, the check looks
    // at the upper level to catch a folder made halfway.
    const fs::path fresh = other / "new" / "deeper";
    compress_into(qpath(fresh), false);
    EXPECT_FALSE(fs::exists(other / "new"));
    compress_into(qpath(fresh), true);
    EXPECT_TRUE(fs::exists(fresh / "a.jpg"));
    EXPECT_TRUE(fs::exists(fresh / "b.jpg"));
    const auto questions = window.dialogs.of_kind(QStringLiteral("question"));
    // One question for each attempt: making the folder and starting the task are confirmed
    // together.
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_TRUE(questions[1].text.contains(QString::fromStdString(display_path(fresh))));
}

TEST_F(TypedTarget, AFolderThatCannotBeMadeIsAClearError) {
    // A plain file stands where a parent folder is needed, so creating the folder fails even after
    // a Yes.
    testing::write_file(other / "a-file", std::string("x"));
    compress_into(qpath(other / "a-file" / "out"), true);
    const auto errors = window.dialogs.of_kind(QStringLiteral("error"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].title, QStringLiteral("Task failed"));
    EXPECT_TRUE(errors[0].text.startsWith(QStringLiteral("Cannot create the folder ")))
        << errors[0].text.toStdString();
}

TEST_F(TypedTarget, ARelativePathNamesNoTarget) {
    // The steps are written out here because compress_into queues an answer and waits for a task,
    // while this start must end at a warning with no question asked.
    window.dialogs.folders = {qpath(photos.path())};
    window.button("compressSourceButton")->click();
    QTest::keyClicks(window.entry("compressTargetEntry"), QStringLiteral("out"));
    window.press_start("compressButton");
    const auto warnings = window.dialogs.of_kind(QStringLiteral("warning"));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].text, QStringLiteral("Choose a target folder first."));
    // A relative path would resolve against the current folder, so that is where a wrongly made
    // target would appear.
    EXPECT_FALSE(fs::exists(fs::current_path() / "out"));
}

}  // namespace
}  // namespace lumora
