// The desktop program: start-up environment, settings, the data folder, then the window.
#include <QApplication>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPalette>
#include <QWidget>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "app/main_window.h"
#include "app/theme.h"
#include "app/window_icon.h"
#include "core/startup/bootstrap.h"
#include "core/startup/config.h"
#include "core/startup/paths.h"
#include "core/upload/run_claim.h"
#include "core/upload/run_log.h"
#include "core/upload/upload_ledger.h"

namespace {

// Warnings always; the info lines on request (QT_LOGGING_RULES="lumora.startup.info=true"),
// which is how an installed copy is checked for its icon and theme.
Q_LOGGING_CATEGORY(startup_log, "lumora.startup", QtWarningMsg)

constexpr const char* PROGRAM_NAME = "lumora";

void report_look(const std::optional<std::filesystem::path>& icon,
                 const lumora::AppliedTheme& theme) {
    if (icon) {
        qCInfo(startup_log, "window icon %s", icon->string().c_str());
    } else {
        qCWarning(startup_log, "no window icon found; the toolkit's default icon stays");
    }
    qCInfo(startup_log, "theme: window colour %s, style sheet of %lld characters",
           qUtf8Printable(QApplication::palette().color(QPalette::Window).name()),
           static_cast<long long>(theme.style_sheet.size()));
}

// Whether the toolkit can open a window here; without one it would abort instead.
bool can_show_windows() {
    lumora::OsKind os = lumora::current_os();
    if (os != lumora::OsKind::Other) return true;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

// A start-up failure ends the program before the window: always on stderr, and in a message
// box where one can be shown.
[[noreturn]] void fail_start_up(const std::string& cause) {
    std::cerr << PROGRAM_NAME << ": cannot start: " << cause << std::endl;
    if (can_show_windows()) {
        int argc = 1;
        char name[] = "lumora";
        char* argv[] = {name, nullptr};
        QApplication app(argc, argv);
        QMessageBox::critical(
            nullptr, QStringLiteral("Lumora — Photographer Upload"),
            QStringLiteral("The program cannot start:\n\n%1").arg(QString::fromStdString(cause)));
    }
    std::exit(1);
}

}  // namespace

int main() {
    lumora::setup_environment();

    lumora::Settings settings;
    std::filesystem::path prefs_file;
    try {
        settings = lumora::init_settings();
    } catch (const std::exception& failure) {
        fail_start_up(failure.what());
    }
    try {
        prefs_file = lumora::get_prefs_file();
    } catch (const std::exception& failure) {
        fail_start_up(failure.what());
    }

    // The program reads no command line; the toolkit sees only the program's name.
    int argc = 1;
    char name[] = "lumora";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);

    lumora::AppServices services;
    services.settings = settings;
    services.prefs_file = prefs_file;
    try {
        services.ledger_file = lumora::default_ledger_file();
        services.run_log_folder = lumora::default_run_log_folder();
        services.claims_folder = lumora::default_claims_folder();
    } catch (const std::exception&) {
        // The data folder was made above; without a ledger file the window says why at a run,
        // and without a log folder runs leave no log.
    }
    // Closing the window ends the loop; the window then stops its task and its checks and waits
    // for them, so a Drive import removes its temporary folder.
    const lumora::AppliedTheme theme = lumora::apply_theme(nullptr);
    lumora::MainWindow window(theme.log_font, std::move(services));
    const auto icon = lumora::apply_window_icon(&window);
    report_look(icon, theme);
    window.show();
    return QApplication::exec();
}
