#pragma once

// The real window, offscreen, with scripted dialogs, no connection check unless asked, a
// preferences file of its own and a back-off sleep that returns at once. Tests find the
// widgets by object name, as a user finds them by their place and text.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRect>
#include <QStringList>
#include <QTest>
#include <QTextEdit>
#include <QThread>
#include <QWidget>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "app/assignment_form.h"
#include "app/background_work.h"
#include "app/elided_label.h"
#include "app/main_window.h"
#include "app/notifier.h"
#include "app/theme.h"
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

// Serves the event loop until the window under `root` has settled: a resize, a page shown or a
// layout change arrive as events, and the geometry of every widget stays the same over two more
// passes once they have all been handled.
inline void settle(QWidget* root) {
    const auto geometry = [root] {
        std::vector<QRect> all{root->geometry()};
        for (const QWidget* widget : root->findChildren<QWidget*>()) {
            all.emplace_back(widget->mapTo(root, QPoint(0, 0)), widget->size());
        }
        return all;
    };
    std::vector<QRect> before = geometry();
    for (int unchanged = 0, pass = 0; unchanged < 2 && pass < 100; ++pass) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        std::vector<QRect> now = geometry();
        unchanged = now == before ? unchanged + 1 : 0;
        before = std::move(now);
    }
}

// The controls that stay enabled whether or not a task runs.
inline const std::vector<const char*>& always_enabled_controls() {
    static const std::vector<const char*> names = {
        "eventCodeEntry",       "emailEntry",       "validateButton",   "sourceCombo",
        "chooseFolderButton",   "driveUrlEntry",    "scanDriveButton",  "compressSourceButton",
        "compressTargetButton", "maxFileSizeCombo", "speedLimitEnabled"};
    return names;
}

// Keeps the desktop notifications the window sends.
class RecordingNotifier : public Notifier {
  public:
    struct Shown {
        QString title;
        QString text;
    };
    void notify(const QString& title, const QString& text) override {
        shown.push_back({title, text});
    }
    std::vector<Shown> shown;
};

struct HarnessOptions {
    Settings settings;
    std::optional<std::filesystem::path> prefs_file;  // a fresh one when absent
    bool check_connection = false;
    // The program's own look (style, fonts, style sheet) instead of the bare default, for what
    // the user sees of sizes and room.
    bool themed = false;
};

class WindowHarness {
  public:
    explicit WindowHarness(Settings settings = {})
        : WindowHarness(HarnessOptions{std::move(settings), std::nullopt, false}) {}
    explicit WindowHarness(HarnessOptions options) : options_(std::move(options)) {
        test_application();
        restart();
    }
    // A new window in place of the old one, with the dialogs' records cleared.
    void restart() {
        window.reset();
        dialogs.calls.clear();
        dialogs.reports.clear();
        AppServices services;
        services.settings = options_.settings;
        services.prefs_file =
            options_.prefs_file ? *options_.prefs_file : prefs_folder.path() / "upload_prefs.json";
        services.ledger_file = prefs_folder.path() / "upload_ledger.sqlite3";
        services.run_log_folder = prefs_folder.path() / "logs";
        services.claims_folder = prefs_folder.path() / "run_claims";
        services.dialogs = &dialogs;
        services.sleep = [](double) {};
        services.check_connection = options_.check_connection;
        services.notifier = &notifier;
        services.clock = [this] { return clock_seconds; };
        const QFont log_font = options_.themed ? apply_theme(nullptr).log_font : QFont();
        window = std::make_unique<MainWindow>(log_font, std::move(services));
    }
    WindowHarness(const WindowHarness&) = delete;
    WindowHarness& operator=(const WindowHarness&) = delete;

    template <class Widget = QWidget>
    Widget* find(const char* name) const {
        auto* widget = window->findChild<Widget*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << "no widget named " << name;
        return widget;
    }
    QPushButton* button(const char* name) const { return find<QPushButton>(name); }
    QLineEdit* entry(const char* name) const { return find<QLineEdit>(name); }
    QComboBox* combo(const char* name) const { return find<QComboBox>(name); }
    // The whole text of a one-line label, as its tooltip shows it when cut.
    QString text(const char* name) const {
        if (auto* elided = window->findChild<ElidedLabel*>(QString::fromLatin1(name)))
            return elided->full_text();
        return find<QLabel>(name)->text();
    }
    QString status() const { return text("statusLine"); }
    QString hint() const { return text("assignmentHint"); }
    QProgressBar* bar() const { return find<QProgressBar>("progressBar"); }
    QTextEdit* log() const { return find<QTextEdit>("activityLog"); }
    AssignmentForm* form() const { return find<AssignmentForm>("assignmentForm"); }
    bool validated() const { return form()->assignment().has_value(); }
    // Waits until every short background job of the window (validation requests, folder counts)
    // has ended and its answer has been handled on the UI thread (applied, or dropped as stale).
    bool wait_background_answers_in(int timeout_ms = 30000) const {
        const auto jobs = window->findChildren<BackgroundWork*>();
        const bool ended = wait_until(
            [&jobs] {
                return std::all_of(jobs.begin(), jobs.end(),
                                   [](const BackgroundWork* work) { return work->running() == 0; });
            },
            timeout_ms);
        QCoreApplication::sendPostedEvents();
        return ended && !jobs.isEmpty();
    }
    // A task runs exactly while "Cancel" can be pressed.
    bool busy() const { return button("cancelButton")->isEnabled(); }

    // The activity log, one entry per line.
    QStringList log_lines() const {
        QStringList lines = log()->toPlainText().split(QLatin1Char('\n'));
        if (!lines.isEmpty() && lines.back().isEmpty()) lines.pop_back();
        return lines;
    }
    QString last_log_line() const {
        const QStringList lines = log_lines();
        return lines.isEmpty() ? QString() : lines.back();
    }

    void fill(const QString& code, const QString& email) {
        entry("eventCodeEntry")->setText(code);
        entry("emailEntry")->setText(email);
    }
    // Picks an entry of a drop-down as the user does.
    void select(const char* combo_name, const QString& text) {
        QComboBox* box = combo(combo_name);
        const int index = box->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        box->setCurrentIndex(index);
        Q_EMIT box->activated(index);
    }
    void select_source(const QString& text) { select("sourceCombo", text); }
    // Chooses a folder through a "…Button" chooser; waits for a photo folder's count.
    void choose_folder(const char* button_name, const std::filesystem::path& folder) {
        dialogs.folders.push_back(QString::fromStdString(folder.string()));
        button(button_name)->click();
        ASSERT_TRUE(wait_until([this] { return text("fileCountLine") != counting(); }));
    }
    static QString counting() { return QStringLiteral("Counting…"); }
    // Presses a start button and waits while it counts the folder's photos, which it does off
    // the UI thread before its confirmation.
    // One pass of the event loop at a time, so the test looks at the window as the count's
    // answer left it, before the started run's first progress arrives.
    void press_start(const char* button_name) {
        button(button_name)->click();
        QElapsedTimer timer;
        timer.start();
        while (status() == QStringLiteral("Counting photos…")) {
            ASSERT_LT(timer.elapsed(), 30000) << "the count never came";
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
    }

    // The folder of the runs' logs, and the logs in it, oldest first.
    std::filesystem::path run_log_folder() const { return prefs_folder.path() / "logs"; }
    std::vector<std::filesystem::path> run_logs() const {
        std::vector<std::filesystem::path> logs;
        std::error_code error;
        for (std::filesystem::directory_iterator it(run_log_folder(), error), end;
             !error && it != end; it.increment(error)) {
            logs.push_back(it->path());
        }
        std::sort(logs.begin(), logs.end());
        return logs;
    }

    // Waits until the running task's finishing step has run.
    bool wait_idle(int timeout_ms = 60000) {
        return wait_until([this] { return !busy(); }, timeout_ms);
    }

    HarnessOptions options_;
    TempFolder prefs_folder{"lumora-gui-prefs"};
    ScriptedDialogs dialogs;
    RecordingNotifier notifier;
    double clock_seconds = 0;  // the window's clock, for how long a task took
    std::unique_ptr<MainWindow> window;
};

}  // namespace lumora::testing
