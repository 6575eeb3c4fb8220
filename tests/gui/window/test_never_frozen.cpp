// A big folder tree is counted off the UI thread: the window keeps serving events while the
// count runs, at the choice of a folder and again before a start's confirmation.

#include <gtest/gtest.h>

#include <QTimer>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/startup/paths.h"
#include "support/devserver_fixture.h"
#include "support/temp_folder.h"
#include "support/window_harness.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::WindowHarness;

constexpr int FOLDERS = 150;
constexpr int FILES_PER_FOLDER = 200;
constexpr int PHOTOS = FOLDERS * FILES_PER_FOLDER;
const QString COUNTING_PHOTOS = QStringLiteral("Counting photos…");

// Counts the turns of the event loop from its start to its end.
class LoopTurns {
  public:
    LoopTurns() {
        QObject::connect(&timer_, &QTimer::timeout, [this] { ++turns_; });
        timer_.start(0);
    }
    int turns() const { return turns_; }

  private:
    QTimer timer_;
    int turns_ = 0;
};

class NeverFrozen : public ::testing::Test {
  public:
    // The tree is empty files: counting looks at names only.
    static void SetUpTestSuite() {
        tree_ = std::make_unique<TempFolder>("lumora-big-tree");
        for (int folder = 0; folder < FOLDERS; ++folder) {
            const fs::path dir = tree_->path() / ("day" + std::to_string(folder));
            fs::create_directories(dir);
            for (int file = 0; file < FILES_PER_FOLDER; ++file) {
                std::ofstream(dir / ("IMG_" + std::to_string(file) + ".jpg"));
            }
        }
    }
    static void TearDownTestSuite() { tree_.reset(); }

  protected:
    static const fs::path& tree() { return tree_->path(); }
    static std::unique_ptr<TempFolder> tree_;

    testing::DevServer server;
    WindowHarness window{server.settings()};
};

std::unique_ptr<TempFolder> NeverFrozen::tree_;

TEST_F(NeverFrozen, ChoosingABigFolderLeavesTheLoopRunningUntilTheCountIsIn) {
    LoopTurns loop;
    window.dialogs.folders.push_back(QString::fromStdString(tree().string()));
    window.button("chooseFolderButton")->click();
    EXPECT_EQ(window.text("fileCountLine"), WindowHarness::counting());
    ASSERT_TRUE(testing::wait_until(
        [&] { return window.text("fileCountLine") != WindowHarness::counting(); }));
    EXPECT_EQ(window.text("fileCountLine"), QStringLiteral("%1 image file(s) found").arg(PHOTOS));
    EXPECT_GT(loop.turns(), 1);
}

TEST_F(NeverFrozen, StartUploadCountsAgainOffTheUiThreadBeforeItAsks) {
    window.fill(QStringLiteral("12345678"), QStringLiteral("ph@example.com"));
    window.button("validateButton")->click();
    ASSERT_TRUE(testing::wait_until([&] { return window.validated(); }));
    window.choose_folder("chooseFolderButton", tree());
    const QString status_before = window.status();

    LoopTurns loop;
    window.dialogs.answers = {false};
    window.button("startUploadButton")->click();
    EXPECT_EQ(window.status(), COUNTING_PHOTOS);
    EXPECT_TRUE(window.dialogs.of_kind(QStringLiteral("question")).empty());
    ASSERT_TRUE(testing::wait_until(
        [&] { return !window.dialogs.of_kind(QStringLiteral("question")).empty(); }));
    EXPECT_GT(loop.turns(), 1);
    // The folders share their names: one photo of each name is sent.
    EXPECT_TRUE(window.dialogs.of_kind(QStringLiteral("question"))[0].text.startsWith(
        QStringLiteral("Upload %1 photo(s) to ").arg(FILES_PER_FOLDER)));
    // Answered no: the status line says again what it said before the press.
    EXPECT_EQ(window.status(), status_before);
    EXPECT_FALSE(window.busy());
}

TEST_F(NeverFrozen, CompressCountsOffTheUiThreadAndALaterPressReplacesAnEarlierOne) {
    TempFolder target{"lumora-big-target"};
    window.choose_folder("compressSourceButton", tree());
    window.choose_folder("compressTargetButton", target.path());

    window.dialogs.answers = {false};
    window.button("compressButton")->click();
    window.button("compressButton")->click();
    EXPECT_EQ(window.status(), COUNTING_PHOTOS);
    ASSERT_TRUE(testing::wait_until([&] { return window.status() != COUNTING_PHOTOS; }));
    ASSERT_TRUE(window.wait_background_answers_in());  // the first press's count too
    const auto questions = window.dialogs.of_kind(QStringLiteral("question"));
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_TRUE(questions[0].text.startsWith(QStringLiteral("Compress %1 image(s)").arg(PHOTOS)));
}

}  // namespace
}  // namespace lumora
