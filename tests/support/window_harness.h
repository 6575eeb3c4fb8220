#pragma once

// The real window, offscreen, with scripted dialogs, no connection check, a preferences file of
// its own and a back-off sleep that returns at once.

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/photographer_app.h"
#include "support/scripted_dialogs.h"
#include "support/temp_folder.h"

namespace lumora::testing {

// The one application object of a test program, on the offscreen platform.
inline QApplication& test_application() {
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return *existing;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "lumora-gui-test";
    static char* argv[] = {name, nullptr};
    static QApplication application(argc, argv);
    return application;
}

// Runs the event loop until the condition holds or the time is up; answers the condition.
inline bool wait_until(const std::function<bool()>& condition, int timeout_ms = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeout_ms) return condition();
        QTest::qWait(5);
    }
    return true;
}

// The controls that stay enabled whether or not a task runs.
inline std::vector<QWidget*> always_enabled_controls(const PhotographerDesktopApp& app) {
    return {app.event_code_entry,      app.email_entry,         app.validate_btn,
            app.upload_source_combo,   app.choose_folder_btn,   app.drive_url_entry,
            app.scan_drive_btn,        app.compress_source_btn, app.compress_target_btn,
            app.compress_quality_combo};
}

class WindowHarness {
  public:
    explicit WindowHarness(Settings settings = {}) {
        test_application();
        root = std::make_unique<QWidget>();
        AppServices services;
        services.settings = std::move(settings);
        services.prefs_file = prefs_folder.path() / "upload_prefs.json";
        services.dialogs = &dialogs;
        services.sleep = [](double) {};
        services.check_connection = false;
        app = std::make_unique<PhotographerDesktopApp>(root.get(), QFont(), std::move(services));
    }
    ~WindowHarness() {
        app.reset();
        root.reset();
    }
    WindowHarness(const WindowHarness&) = delete;
    WindowHarness& operator=(const WindowHarness&) = delete;

    PhotographerDesktopApp& window() { return *app; }
    PhotographerDesktopApp* operator->() { return app.get(); }

    // The activity log, one entry per line.
    QStringList log_lines() const {
        QStringList lines = app->log->toPlainText().split(QLatin1Char('\n'));
        if (!lines.isEmpty() && lines.back().isEmpty()) lines.pop_back();
        return lines;
    }
    QString last_log_line() const {
        const QStringList lines = log_lines();
        return lines.isEmpty() ? QString() : lines.back();
    }

    // Waits until the running task's finishing handler has run.
    bool wait_idle(int timeout_ms = 60000) {
        return wait_until([this] { return !app->is_busy(); }, timeout_ms);
    }

    TempFolder prefs_folder{"lumora-gui-prefs"};
    ScriptedDialogs dialogs;
    std::unique_ptr<QWidget> root;
    std::unique_ptr<PhotographerDesktopApp> app;
};

}  // namespace lumora::testing
