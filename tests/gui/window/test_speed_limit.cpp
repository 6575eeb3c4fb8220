// "Limit upload speed": where it starts (the window's last setting, else UPLOAD_SPEED_LIMIT), that
// the window keeps it, and that a run under way takes a change at once and says so.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <filesystem>

#include "support/devserver_fixture.h"
#include "support/sample_images.h"
#include "support/temp_folder.h"
#include "support/window_harness.h"

namespace lumora {
namespace {

using testing::WindowHarness;

// The speed limit is followed from the settings into the window's check box and number field, and
// from there into a running upload. The first test restarts the window to see which values
// survive. The second uploads two photos to a local test server whose slow first answer leaves
// time to change the limit, then reads the status line and the log.
const char* const EMAIL = "ph@example.com";
const char* const UPLOAD_PATH = "/api/photographer/upload-file-fast";

// One worker sends the photos one after another, so a slow first answer holds the whole run at 0
// of 2. A limit of 0 means none, and the box starts unticked.
Settings with_limit(Settings settings, double megabytes_per_second) {
    settings.upload_speed_limit_mb = megabytes_per_second;
    settings.upload_workers = 1;
    return settings;
}

// What the two controls show at one moment; `value_open` tells whether the number can be edited,
// which follows the box.
struct Shown {
    bool on;
    double value;
    bool value_open;
};

Shown shown(const WindowHarness& window) {
    return {window.find<QCheckBox>("speedLimitEnabled")->isChecked(),
            window.find<QDoubleSpinBox>("speedLimitValue")->value(),
            window.find<QDoubleSpinBox>("speedLimitValue")->isEnabled()};
}

TEST(SpeedLimit, StartsFromTheSettingUntilSetAndThenAsLastSet) {
    WindowHarness window(with_limit(Settings{}, 3));
    Shown now = shown(window);
    EXPECT_TRUE(now.on);
    EXPECT_EQ(now.value, 3.0);
    EXPECT_TRUE(now.value_open);

    // Off in the window wins over the setting from then on.
    window.find<QCheckBox>("speedLimitEnabled")->click();
    window.restart();
    now = shown(window);
    EXPECT_FALSE(now.on);
    EXPECT_FALSE(now.value_open);
    // Switching the limit off keeps its number, ready for when it is switched on again.
    EXPECT_EQ(now.value, 3.0);

    window.find<QCheckBox>("speedLimitEnabled")->click();
    window.find<QDoubleSpinBox>("speedLimitValue")->setValue(1.5);
    window.restart();
    now = shown(window);
    EXPECT_TRUE(now.on);
    // 1.5 has an exact binary form, so comparing it for equality after a save and a load is sound.
    EXPECT_EQ(now.value, 1.5);
    EXPECT_EQ(window.find<QDoubleSpinBox>("speedLimitValue")->accessibleName(),
              QStringLiteral("Upload speed limit"));
}

TEST(SpeedLimit, ARunUnderWayTakesAChangeAndShowsTheCapInItsStatusLine) {
    testing::DevServer server;
    testing::TempFolder photos("lumora-speed-limit");
    testing::write_file(photos / "a.jpg", testing::make_jpeg(64, 48));
    testing::write_file(photos / "b.jpg", testing::make_jpeg(48, 64));
    WindowHarness window(with_limit(server.settings(), 0));
    window.fill(QStringLiteral("12345678"), QString::fromUtf8(EMAIL));
    window.button("validateButton")->click();
    ASSERT_TRUE(testing::wait_until([&] { return window.validated(); }));
    window.choose_folder("chooseFolderButton", photos.path());
    // The first photo's answer takes a while: the run is under way meanwhile.
    server.script(UPLOAD_PATH, nlohmann::json::array({{{"delay_ms", 1500}}}));
    window.dialogs.answers = {true};
    window.press_start("startUploadButton");
    // Waits for the steady sending line, so the change below reaches a run that is already
    // sending.
    ASSERT_TRUE(testing::wait_until(
        [&] { return window.status().startsWith(QStringLiteral("0 / 2 photos")); }));
    EXPECT_FALSE(window.status().contains(QStringLiteral("capped")));

    ASSERT_TRUE(window.find<QCheckBox>("speedLimitEnabled")->isEnabled());
    // The number is set while the limit is still off, so ticking the box puts 2 MB/s into force in
    // one step.
    window.find<QDoubleSpinBox>("speedLimitValue")->setValue(2);
    window.find<QCheckBox>("speedLimitEnabled")->click();
    // Checked without waiting: the click itself must redraw the line, not the next progress
    // record.
    EXPECT_TRUE(window.status().endsWith(QStringLiteral(" · capped at 2 MB/s")))
        << window.status().toStdString();
    EXPECT_EQ(window.last_log_line(),
              QStringLiteral("Upload speed limited to 2 MB/s from now on."));
    ASSERT_TRUE(window.wait_idle());
    ASSERT_EQ(window.dialogs.reports.size(), 1u);
    EXPECT_EQ(window.dialogs.reports[0].title, QStringLiteral("Upload complete"));
}

}  // namespace
}  // namespace lumora
