// The main window as built: title, sizes, tabs, bound values, buttons, the activity log and
// the start-up connection check.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <memory>
#include <string>
#include <vector>

#include "support/devserver_fixture.h"
#include "support/window_harness.h"

namespace lumora {
namespace {

using testing::DevServer;
using testing::wait_until;
using testing::WindowHarness;

QStringList combo_items(const QComboBox* combo) {
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    return items;
}

TEST(MainWindow, TitleSizesAndTabs) {
    WindowHarness window;
    QWidget* root = window->root;
    EXPECT_EQ(root->windowTitle(), QStringLiteral("Lumora — Photographer Upload"));
    EXPECT_EQ(root->size(), QSize(820, 680));
    EXPECT_EQ(root->minimumSize(), QSize(700, 560));

    ASSERT_EQ(window->notebook->count(), 2);
    EXPECT_EQ(window->notebook->tabText(0), QStringLiteral("  Upload  "));
    EXPECT_EQ(window->notebook->tabText(1), QStringLiteral("  Tools  "));
    EXPECT_EQ(window->notebook->currentIndex(), 0);

    // The window cannot be made smaller than its minimum.
    root->show();
    root->resize(300, 200);
    EXPECT_GE(root->width(), 700);
    EXPECT_GE(root->height(), 560);
}

TEST(MainWindow, AShortWindowScrollsThePageAndKeepsTheLogVisible) {
    WindowHarness window;
    QWidget* root = window->root;
    root->show();
    for (const QSize size : {QSize(820, 680), QSize(700, 560), QSize(1000, 900)}) {
        SCOPED_TRACE(size.height());
        root->resize(size);
        QTest::qWait(20);
        QWidget* log_card = window->log->parentWidget();
        QWidget* body = log_card->parentWidget();
        // Nothing runs off the bottom and nothing overlaps.
        EXPECT_LE(log_card->geometry().bottom(), body->height());
        EXPECT_LE(window->notebook->geometry().bottom(), window->progress->geometry().top());
        EXPECT_GE(window->log->height(), 3 * QFontMetrics(window->log->font()).lineSpacing());
        EXPECT_GE(window->notebook->height(), 120);
    }
}

TEST(MainWindow, BoundValuesStartWithTheirTexts) {
    WindowHarness window;
    struct Case {
        const char* name;
        const TextVar& var;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"event_code_var", window->event_code_var, ""},
        {"email_var", window->email_var, ""},
        {"validation_var", window->validation_var, "Not validated yet"},
        {"upload_source_var", window->upload_source_var, "This PC"},
        {"folder_var", window->folder_var, "No folder selected"},
        {"drive_url_var", window->drive_url_var, ""},
        {"file_count_var", window->file_count_var, ""},
        {"compress_source_var", window->compress_source_var, "No folder selected"},
        {"compress_target_var", window->compress_target_var, "No folder selected"},
        {"compress_quality_var", window->compress_quality_var, "2 MB"},
        {"status_var", window->status_var, "Ready"},  // the connection check is off here
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.var.get(), QString::fromUtf8(c.expected));
    }
    // What the widgets show is the bound value.
    EXPECT_EQ(window->validation_label->text(), QStringLiteral("Not validated yet"));
    EXPECT_EQ(window->status_label->text(), QStringLiteral("Ready"));
    EXPECT_EQ(window->upload_source_combo->currentText(), QStringLiteral("This PC"));
    EXPECT_EQ(window->compress_quality_combo->currentText(), QStringLiteral("2 MB"));

    // Setting a value changes the widget; typing changes the value.
    window->status_var.set(QStringLiteral("Busy here"));
    EXPECT_EQ(window->status_label->text(), QStringLiteral("Busy here"));
    window->drive_url_entry->setText(QStringLiteral("https://drive.example/x"));
    EXPECT_EQ(window->drive_url_var.get(), QStringLiteral("https://drive.example/x"));

    EXPECT_FALSE(window->validation.has_value());
    EXPECT_FALSE(window->folder_path.has_value());
    EXPECT_TRUE(window->drive_images.is_array());
    EXPECT_TRUE(window->drive_images.empty());
    EXPECT_EQ(window->drive_folder_name, "");
    EXPECT_FALSE(window->compress_source_path.has_value());
    EXPECT_FALSE(window->compress_target_path.has_value());
    EXPECT_FALSE(window->cancel_flag->load());
    EXPECT_FALSE(window->task_thread.joinable());
    EXPECT_EQ(window->validation_request_id, 0);
}

TEST(MainWindow, ControlsStartInTheirStates) {
    WindowHarness window;
    EXPECT_FALSE(window->upload_btn->isEnabled());
    EXPECT_FALSE(window->cancel_btn->isEnabled());
    EXPECT_TRUE(window->compress_btn->isEnabled());
    EXPECT_FALSE(window->is_busy());
    for (QWidget* control : testing::always_enabled_controls(window.window())) {
        SCOPED_TRACE(control->metaObject()->className());
        EXPECT_TRUE(control->isEnabled());
    }
    EXPECT_EQ(window->upload_btn->text(), QStringLiteral("Start upload"));
    EXPECT_EQ(window->upload_btn->property("lumoraStyle").toString(), QStringLiteral("accent"));
    EXPECT_EQ(window->compress_btn->property("lumoraStyle").toString(), QStringLiteral("accent"));
    EXPECT_EQ(window->validation_label->property("lumoraStyle").toString(),
              QStringLiteral("muted"));

    // Read-only drop-downs with their choices.
    EXPECT_FALSE(window->upload_source_combo->isEditable());
    EXPECT_EQ(combo_items(window->upload_source_combo),
              QStringList({QStringLiteral("This PC"), QStringLiteral("Google Drive")}));
    EXPECT_FALSE(window->compress_quality_combo->isEditable());
    EXPECT_EQ(combo_items(window->compress_quality_combo),
              QStringList({QStringLiteral("1 MB"), QStringLiteral("2 MB"), QStringLiteral("3 MB"),
                           QStringLiteral("4 MB"), QStringLiteral("5 MB")}));

    // The local-folder panel shows, the Drive panel waits.
    EXPECT_FALSE(window->upload_local_frame->isHidden());
    EXPECT_TRUE(window->upload_drive_frame->isHidden());

    // A determinate, empty bar.
    EXPECT_EQ(window->progress->minimum(), 0);
    EXPECT_EQ(window->progress->maximum(), 100);
    EXPECT_EQ(window->progress->value(), 0);
}

TEST(MainWindow, LogIsReadOnlyAndEveryAppendLeavesTheEndVisible) {
    WindowHarness window;
    QPlainTextEdit* log = window->log;
    window->root->show();
    EXPECT_TRUE(log->isReadOnly());
    EXPECT_EQ(log->wordWrapMode(), QTextOption::WordWrap);

    window->append_log(QStringLiteral("first"));
    window->append_log(QString());
    window->append_log(QStringLiteral("two\nlines"));
    EXPECT_EQ(log->toPlainText(), QStringLiteral("first\n\ntwo\nlines\n"));

    for (int i = 0; i < 200; ++i) {
        window->append_log(QStringLiteral("line %1").arg(i));
        QScrollBar* bar = log->verticalScrollBar();
        ASSERT_EQ(bar->value(), bar->maximum()) << "after append " << i;
    }
    EXPECT_GT(log->verticalScrollBar()->maximum(), 0);

    // The user's typing never reaches it.
    log->setFocus();
    QTest::keyClicks(log, QStringLiteral("typed"));
    EXPECT_FALSE(log->toPlainText().contains(QStringLiteral("typed")));
    EXPECT_TRUE(log->isReadOnly());
}

// The window with the start-up connection check on.
struct CheckedWindow {
    explicit CheckedWindow(Settings settings) {
        testing::test_application();
        root = std::make_unique<QWidget>();
        AppServices services;
        services.settings = std::move(settings);
        services.prefs_file = prefs.path() / "upload_prefs.json";
        services.dialogs = &dialogs;
        services.check_connection = true;
        app = std::make_unique<PhotographerDesktopApp>(root.get(), QFont(), std::move(services));
    }
    ~CheckedWindow() {
        app.reset();
        root.reset();
    }
    testing::TempFolder prefs{"lumora-gui-prefs"};
    testing::ScriptedDialogs dialogs;
    std::unique_ptr<QWidget> root;
    std::unique_ptr<PhotographerDesktopApp> app;
};

TEST(MainWindow, ConnectionCheckReportsReachableService) {
    DevServer server;
    CheckedWindow window(server.settings());
    EXPECT_EQ(window.app->status_var.get(), QStringLiteral("Checking connection…"));
    EXPECT_TRUE(wait_until([&] {
        return window.app->status_var.get() == QStringLiteral("Connected — ready to upload");
    }));
    EXPECT_TRUE(window.app->log->toPlainText().isEmpty());
    EXPECT_TRUE(window.dialogs.calls.empty());
}

TEST(MainWindow, ConnectionCheckFailuresGoToStatusAndLog) {
    const std::vector<nlohmann::json> faults = {
        {{"not_json", true}},
        {{"redirect", "/api/health"}},
        {{"status", 503}},
        {{"status", 200}, {"body", "<html>hello</html>"}, {"content_type", "text/html"}},
    };
    DevServer server;
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.dump());
        server.script("/api/health", nlohmann::json::array({fault}));
        CheckedWindow window(server.settings());
        ASSERT_TRUE(wait_until([&] {
            return window.app->status_var.get() ==
                   QStringLiteral("Cannot reach Lumora server — check your internet connection");
        }));
        ASSERT_TRUE(wait_until([&] { return !window.app->log->toPlainText().isEmpty(); }));
        const QString log = window.app->log->toPlainText();
        EXPECT_TRUE(log.startsWith(QStringLiteral("Connection check failed: ")))
            << log.toStdString();
        EXPECT_EQ(log.count(QLatin1Char('\n')), 1);
        EXPECT_TRUE(window.dialogs.calls.empty());
        // Nothing is disabled by a failed check.
        EXPECT_TRUE(window.app->validate_btn->isEnabled());
        EXPECT_TRUE(window.app->compress_btn->isEnabled());
    }
}

TEST(MainWindow, ClosingWhileTheCheckWaitsEndsQuietly) {
    DevServer server;
    server.script("/api/health", nlohmann::json::array({{{"stall", true}}}));
    {
        CheckedWindow window(server.settings());
        EXPECT_EQ(window.app->status_var.get(), QStringLiteral("Checking connection…"));
    }
    // The window is gone; its check thread's late post must not touch it.
    QTest::qWait(50);
    SUCCEED();
}

}  // namespace
}  // namespace lumora
