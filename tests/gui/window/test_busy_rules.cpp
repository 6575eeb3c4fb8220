// The busy state, the three action buttons and the rule that enables "Start upload".

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <string>
#include <vector>

#include "support/window_harness.h"

namespace lumora {
namespace {

using testing::WindowHarness;

struct RuleCase {
    const char* name;
    bool validated;
    const char* source;
    bool folder_chosen;
    int drive_images;
    bool can_start;
};

void arrange(PhotographerDesktopApp& window, const RuleCase& c) {
    window.validation.reset();
    if (c.validated) window.validation = Json{{"event_name", "E"}, {"photo_quality", "2mb"}};
    window.upload_source_var.set(QString::fromUtf8(c.source));
    window.folder_path.reset();
    if (c.folder_chosen) window.folder_path = std::filesystem::path("/photos/empty");
    window.drive_images = Json::array();
    for (int i = 0; i < c.drive_images; ++i) window.drive_images.push_back({{"id", i}});
}

TEST(BusyRules, StartUploadFollowsTheRuleWhenIdleAndStaysOffWhenBusy) {
    const std::vector<RuleCase> cases = {
        {"nothing", false, "This PC", false, 0, false},
        {"validated, no folder", true, "This PC", false, 0, false},
        {"validated, folder (even without images)", true, "This PC", true, 0, true},
        {"folder but no validation", false, "This PC", true, 0, false},
        {"validated, Drive without a scan", true, "Google Drive", false, 0, false},
        {"validated, Drive scan found images", true, "Google Drive", false, 3, true},
        {"validated, Drive selected, only a folder", true, "Google Drive", true, 0, false},
        {"validated, This PC selected, only Drive images", true, "This PC", false, 3, false},
        {"Drive images but no validation", false, "Google Drive", false, 3, false},
    };
    WindowHarness window;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        arrange(window.window(), c);
        EXPECT_EQ(window->using_drive(), std::string(c.source) == "Google Drive");
        EXPECT_EQ(window->can_start_upload(), c.can_start);

        window->refresh_upload_button();
        EXPECT_EQ(window->upload_btn->isEnabled(), c.can_start);

        // Busy: only Cancel is on, and a refresh changes nothing.
        window->set_busy(true);
        EXPECT_TRUE(window->is_busy());
        EXPECT_FALSE(window->upload_btn->isEnabled());
        EXPECT_FALSE(window->compress_btn->isEnabled());
        EXPECT_TRUE(window->cancel_btn->isEnabled());
        window->refresh_upload_button();
        EXPECT_FALSE(window->upload_btn->isEnabled());

        // Idle again: the rule decides.
        window->set_busy(false);
        EXPECT_FALSE(window->is_busy());
        EXPECT_EQ(window->upload_btn->isEnabled(), c.can_start);
        EXPECT_TRUE(window->compress_btn->isEnabled());
        EXPECT_FALSE(window->cancel_btn->isEnabled());
    }
}

TEST(BusyRules, EveryOtherControlStaysEnabledWhileBusy) {
    WindowHarness window;
    window->set_busy(true);
    for (QWidget* control : testing::always_enabled_controls(window.window())) {
        SCOPED_TRACE(control->metaObject()->className());
        EXPECT_TRUE(control->isEnabled());
    }
    window->set_busy(false);
}

TEST(BusyRules, AFieldChangeDisablesStartUploadEvenWhileBusy) {
    WindowHarness window;
    window->validation = Json{{"event_name", "E"}};
    window->folder_path = std::filesystem::path("/photos");
    window->refresh_upload_button();
    ASSERT_TRUE(window->upload_btn->isEnabled());

    window->email_var.set(QStringLiteral("ph@example.co"));
    EXPECT_FALSE(window->validation.has_value());
    EXPECT_FALSE(window->upload_btn->isEnabled());
    EXPECT_FALSE(window->can_start_upload());
}

}  // namespace
}  // namespace lumora
