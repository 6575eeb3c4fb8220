// The busy state, the action buttons and the rule that enables "Start upload", driven through
// the window against the local service.

#include <gtest/gtest.h>

#include <QPushButton>
#include <filesystem>
#include <string>
#include <vector>

#include "support/devserver_fixture.h"
#include "support/sample_images.h"
#include "support/temp_folder.h"
#include "support/window_harness.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using testing::WindowHarness;

// Runs a whole window against a local service and compares the state of the upload button with a
// table of situations: first idle, then during a scan whose reply is delayed, then idle again. The
// fixture prepares a Drive folder with an image, one without, and an empty local folder. Its
// helpers bring a window into a validated or scanned state by working the form's own controls, and
// a scan needs a validated assignment, so validate() comes before scan(). The second test edits a
// validated field and expects the validation and the button to go at once.
const char* const SCAN_PATH = "/api/photographer/drive/scan";

class BusyRules : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::write_file(server.drive_root() / "Shoot1" / "d1.jpg", testing::make_jpeg(32, 32));
        fs::create_directories(server.drive_root() / "Empty");
        fs::create_directories(empty_folder.path());
    }
    void validate(WindowHarness& window) {
        window.fill(QStringLiteral("12345678"), QStringLiteral("ph@example.com"));
        window.button("validateButton")->click();
        ASSERT_TRUE(testing::wait_until([&] { return window.validated(); }));
    }
    // Leaves "Google Drive" selected, so a test that wants the other source has to select it
    // afterwards. A failed assertion in here ends this helper, not the calling test.
    void scan(WindowHarness& window, const char* folder) {
        window.select_source(QStringLiteral("Google Drive"));
        window.entry("driveUrlEntry")
            ->setText(QStringLiteral("https://drive.google.com/drive/folders/") +
                      QString::fromUtf8(folder));
        window.button("scanDriveButton")->click();
        ASSERT_TRUE(window.wait_idle());
    }

    testing::DevServer server;
    testing::TempFolder empty_folder{"lumora-busy-empty"};
};

TEST_F(BusyRules, StartUploadFollowsTheRuleWhenIdleAndStaysOffWhenBusy) {
    struct Case {
        const char* name;
        bool validated;
        const char* scanned;  // a Drive folder scanned, or none
        bool folder_chosen;
        const char* source;
        bool can_start;
    };
    const std::vector<Case> cases = {
        {"nothing", false, nullptr, false, "This PC", false},
        {"validated, no folder", true, nullptr, false, "This PC", false},
        {"validated, folder (even without images)", true, nullptr, true, "This PC", true},
        {"validated, Drive without a scan", true, nullptr, false, "Google Drive", false},
        {"validated, Drive scan found images", true, "Shoot1", false, "Google Drive", true},
        {"validated, Drive scan found nothing", true, "Empty", false, "Google Drive", false},
        {"validated, Drive selected, only a folder", true, nullptr, true, "Google Drive", false},
        {"validated, This PC selected, only Drive images", true, "Shoot1", false, "This PC", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowHarness window(server.settings());
        if (c.validated) validate(window);
        if (c.scanned) scan(window, c.scanned);
        if (c.folder_chosen) {
            window.select_source(QStringLiteral("This PC"));
            window.choose_folder("chooseFolderButton", empty_folder.path());
        }
        // Chosen last so that the row's source wins over the one left by the steps above. In the
        // last row the scan found images, but "This PC" is selected without a folder, so the
        // button stays off.
        window.select_source(QString::fromUtf8(c.source));
        QPushButton* upload = window.button("startUploadButton");
        EXPECT_EQ(upload->isEnabled(), c.can_start);

        // Busy (a slow scan): only the Cancel buttons are on, and nothing re-enables upload.
        server.script(SCAN_PATH, nlohmann::json::array({{{"delay_ms", 300}}}));
        window.select_source(QStringLiteral("Google Drive"));
        window.entry("driveUrlEntry")
            ->setText(QStringLiteral("https://drive.google.com/drive/folders/Shoot1"));
        if (!c.validated) {
            // The service is shared by all rows; without this the unused delay would carry over
            // into the next row's scan.
            server.reset_faults();
            continue;  // a scan needs a validated assignment
        }
        window.button("scanDriveButton")->click();
        // No wait comes before these checks: the click itself must set the busy state, and the 300
        // ms delay keeps it up while they run.
        EXPECT_TRUE(window.busy());
        EXPECT_FALSE(upload->isEnabled());
        EXPECT_FALSE(window.button("compressButton")->isEnabled());
        EXPECT_TRUE(window.button("toolsCancelButton")->isEnabled());
        window.select_source(QStringLiteral("This PC"));  // a refresh changes nothing while busy
        EXPECT_FALSE(upload->isEnabled());
        for (const char* name : testing::always_enabled_controls()) {
            SCOPED_TRACE(name);
            EXPECT_TRUE(window.find(name)->isEnabled());
        }
        ASSERT_TRUE(window.wait_idle());
        EXPECT_TRUE(window.button("compressButton")->isEnabled());
        EXPECT_FALSE(window.button("toolsCancelButton")->isEnabled());
        // Idle again with "This PC" selected: the rule decides.
        EXPECT_EQ(upload->isEnabled(), c.folder_chosen);
        server.reset_faults();
    }
}

TEST_F(BusyRules, AFieldChangeDisablesStartUploadAtOnce) {
    WindowHarness window(server.settings());
    validate(window);
    window.choose_folder("chooseFolderButton", empty_folder.path());
    ASSERT_TRUE(window.button("startUploadButton")->isEnabled());
    // The new address still has a two-character ending, so it is the change itself, not a
    // malformed address, that ends the validation.
    window.entry("emailEntry")->setText(QStringLiteral("ph@example.co"));
    EXPECT_FALSE(window.validated());
    EXPECT_FALSE(window.button("startUploadButton")->isEnabled());
}

}  // namespace
}  // namespace lumora
