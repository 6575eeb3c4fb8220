// What the photographer has of a running upload: Pause and Resume (nothing new starts while
// paused, everything arrives after), Cancel while paused, the progress in the window title, a
// notification when a long run ends in the background, and quitting mid-task ending cleanly.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <string>

#include "support/devserver_fixture.h"
#include "support/sample_images.h"
#include "support/temp_folder.h"
#include "support/window_harness.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::WindowHarness;

const char* const EMAIL = "ph@example.com";
const char* const UPLOAD_PATH = "/api/photographer/upload-file-fast";
const char* const LIST_PATH = "/api/photographer/uploaded-filenames";
const QString IDLE_TITLE = QStringLiteral("Lumora — Photographer Upload");

Settings one_worker(Settings settings) {
    settings.upload_workers = 1;
    return settings;
}

QString paused_line(std::size_t done) {
    return QStringLiteral("Paused — %1 / 3 photos · Resume to carry on").arg(done);
}

class RunControls : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::write_file(photos / "a.jpg", testing::make_jpeg(64, 48));
        testing::write_file(photos / "b.jpg", testing::make_jpeg(48, 64));
        testing::write_file(photos / "c.jpg", testing::make_jpeg(40, 40));
        window.fill(QStringLiteral("12345678"), QString::fromUtf8(EMAIL));
        window.button("validateButton")->click();
        ASSERT_TRUE(testing::wait_until([&] { return window.validated(); }));
        window.choose_folder("chooseFolderButton", photos.path());
    }
    void start() {
        window.dialogs.answers = {true};
        window.press_start("startUploadButton");
        ASSERT_TRUE(window.busy());
    }
    std::size_t stored() const { return server.uploaded_names("12345678", EMAIL).size(); }
    QPushButton* pause() const { return window.button("pauseButton"); }

    testing::DevServer server;
    WindowHarness window{one_worker(server.settings())};
    TempFolder photos{"lumora-run-controls"};
};

TEST_F(RunControls, PauseHoldsTheRunAndResumeSendsTheRest) {
    EXPECT_FALSE(pause()->isEnabled());
    server.script(UPLOAD_PATH, nlohmann::json::array({{{"delay_ms", 300}}}));
    start();
    ASSERT_TRUE(pause()->isEnabled());
    const int cancel_at = window.button("cancelButton")->mapTo(window.window.get(), QPoint()).x();
    pause()->click();
    EXPECT_EQ(pause()->text(), QStringLiteral("Resume"));
    testing::settle(window.window.get());
    // The longer label fits the button as it was: Cancel stays where the pointer expects it.
    EXPECT_EQ(window.button("cancelButton")->mapTo(window.window.get(), QPoint()).x(), cancel_at);

    // A photo already under way finishes; then the run holds, however long the pause lasts.
    // The window shows the run's figures a look of its board after they change, long after a
    // worker that did not hold would have asked for the next photo.
    ASSERT_TRUE(testing::wait_until([&] { return window.status() == paused_line(stored()); }))
        << window.status().toStdString() << " stored " << stored();
    const std::size_t held = stored();
    EXPECT_LE(held, 1u);
    EXPECT_EQ(server.requests(UPLOAD_PATH).size(), held);
    EXPECT_EQ(window.status(), paused_line(held));
    EXPECT_EQ(window.window->windowTitle(),
              QStringLiteral("%1 / 3 — %2").arg(held).arg(IDLE_TITLE));
    EXPECT_TRUE(window.busy());

    pause()->click();
    EXPECT_EQ(pause()->text(), QStringLiteral("Pause"));
    ASSERT_TRUE(window.wait_idle());
    EXPECT_EQ(stored(), 3u);
    ASSERT_EQ(window.dialogs.reports.size(), 1u);
    EXPECT_EQ(window.dialogs.reports[0].title, QStringLiteral("Upload complete"));
    EXPECT_EQ(window.window->windowTitle(), IDLE_TITLE);
    EXPECT_FALSE(pause()->isEnabled());
    EXPECT_EQ(pause()->text(), QStringLiteral("Pause"));
}

TEST_F(RunControls, CancelEndsAPausedRun) {
    start();
    pause()->click();
    window.button("cancelButton")->click();
    ASSERT_TRUE(window.wait_idle());
    ASSERT_EQ(window.dialogs.reports.size(), 1u);
    EXPECT_EQ(window.dialogs.reports[0].title, QStringLiteral("Upload cancelled"));
    EXPECT_LE(stored(), 1u);
    EXPECT_EQ(pause()->text(), QStringLiteral("Pause"));
}

// A watch holds the same way: a photo that arrives while paused goes once resumed.
TEST_F(RunControls, APausedWatchSendsTheArrivalOnlyAfterResume) {
    window.find<QCheckBox>("keepWatching")->setChecked(true);
    start();
    // Paused once the folder's photos are in and the watch waits for new ones.
    ASSERT_TRUE(testing::wait_until([&] {
        return window.status().startsWith(QStringLiteral("Watching — 3 uploaded, 0 failed"));
    })) << window.status().toStdString();
    pause()->click();
    ASSERT_TRUE(testing::wait_until(
        [&] { return window.status().startsWith(QStringLiteral("Paused — ")); }));
    const std::size_t listings = server.requests(LIST_PATH).size();
    testing::write_file(photos / "d.jpg", testing::make_jpeg(64, 48));
    // The watch hands the photo over (the hand-over asks the service for its names); the held run
    // takes it, sends nothing, and the window counts it: the status, the bar and the title.
    ASSERT_TRUE(testing::wait_until([&] { return server.requests(LIST_PATH).size() > listings; }));
    ASSERT_TRUE(testing::wait_until([&] {
        return window.status() == QStringLiteral("Paused — 3 / 4 photos · Resume to carry on");
    })) << window.status().toStdString();
    EXPECT_EQ(stored(), 3u);
    EXPECT_EQ(server.requests(UPLOAD_PATH).size(), 3u);
    EXPECT_EQ(window.window->windowTitle(), QStringLiteral("3 / 4 — %1").arg(IDLE_TITLE));

    pause()->click();
    ASSERT_TRUE(testing::wait_until([&] { return stored() == 4u; }));
    window.button("cancelButton")->click();
    ASSERT_TRUE(window.wait_idle());
    ASSERT_EQ(window.dialogs.reports.size(), 1u);
    EXPECT_EQ(window.dialogs.reports[0].title, QStringLiteral("Watch ended"));
}

// The window is never shown here, so it is never the active one.
TEST_F(RunControls, ARunOfMoreThanAMinuteInTheBackgroundEndsWithANotification) {
    struct Case {
        double seconds;
        bool notified;
    };
    for (const Case c : {Case{30, false}, Case{61, true}}) {
        window.notifier.shown.clear();
        window.clock_seconds = 1000;
        window.dialogs.reports.clear();
        start();
        window.clock_seconds += c.seconds;
        ASSERT_TRUE(window.wait_idle());
        ASSERT_EQ(window.notifier.shown.size(), c.notified ? 1u : 0u) << c.seconds;
        if (!c.notified) continue;
        EXPECT_EQ(window.notifier.shown[0].title, IDLE_TITLE);
        EXPECT_TRUE(window.notifier.shown[0].text.startsWith(
            QStringLiteral("Upload complete\nFinished — ")))
            << window.notifier.shown[0].text.toStdString();
    }
}

// Closing stops what runs and waits for it: a paused run, and a validation the service never
// answers, end at once.
TEST_F(RunControls, QuittingMidTaskEndsCleanly) {
    start();
    pause()->click();
    window.dialogs.answers = {true};
    window.window->show();
    EXPECT_TRUE(window.window->close());
    QElapsedTimer timer;
    timer.start();
    window.window.reset();
    EXPECT_LT(timer.elapsed(), 5000);

    window.restart();
    server.script("/api/photographer/validate-upload", nlohmann::json::array({{{"stall", true}}}));
    window.fill(QStringLiteral("12345678"), QString::fromUtf8(EMAIL));
    const std::size_t asked = server.requests("/api/photographer/validate-upload").size();
    window.button("validateButton")->click();
    ASSERT_TRUE(testing::wait_until(
        [&] { return server.requests("/api/photographer/validate-upload").size() == asked + 1; }));
    timer.restart();
    window.window.reset();
    EXPECT_LT(timer.elapsed(), 5000);
}

}  // namespace
}  // namespace lumora
