#include "app/main_window.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/activity_panel.h"
#include "app/background_work.h"
#include "app/dialogs.h"
#include "app/elided_label.h"
#include "app/folder_drop.h"
#include "app/folder_memory.h"
#include "app/notifier.h"
#include "app/return_presses.h"
#include "app/task_desk.h"
#include "app/task_glance.h"
#include "app/theme.h"
#include "app/tools_panel.h"
#include "app/upload_tab.h"
#include "app/window_fit.h"
#include "core/startup/window_settings.h"

namespace lumora {
namespace {

QWidget* build_header(QWidget* parent) {
    auto* header = new QFrame(parent);
    header->setObjectName(QStringLiteral("header"));
    header->setProperty("lumoraStyle", "header");
    header->setAutoFillBackground(true);
    QPalette palette = header->palette();
    palette.setColor(QPalette::Window, QColor(THEME.header));
    header->setPalette(palette);
    // The subtitle beside the title: its lines take no height of their own from the page and the
    // log, which a short screen (1366×768 at 150 %) has none to spare for.
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(18, 10, 18, 10);
    layout->setSpacing(18);
    auto* title = new QLabel(QStringLiteral("Lumora"), header);
    title->setObjectName(QStringLiteral("title"));
    title->setProperty("lumoraStyle", "title");
    layout->addWidget(title, 0, Qt::AlignLeft | Qt::AlignVCenter);
    auto* subtitle = new QLabel(
        QStringLiteral("Fast bulk upload. Enter your event code and email, then choose this PC or "
                       "a Google Drive folder. Photos follow the event quality setting (original "
                       "or scaled)."),
        header);
    // Whole in any font and at any width: it wraps (a wider face than the theme's takes a second
    // line), and never widens the window.
    QSizePolicy wrapping(QSizePolicy::Ignored, QSizePolicy::Preferred);
    wrapping.setHeightForWidth(true);
    subtitle->setSizePolicy(wrapping);
    subtitle->setWordWrap(true);
    subtitle->setObjectName(QStringLiteral("subtitle"));
    subtitle->setProperty("lumoraStyle", "subtitle");
    layout->addWidget(subtitle, 1, Qt::AlignVCenter);
    return header;
}

}  // namespace

MainWindow::MainWindow(const QFont& log_font, AppServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
    if (services_.dialogs) {
        dialogs_ = services_.dialogs;
    } else {
        owned_dialogs_ = std::make_unique<QtDialogs>(this);
        dialogs_ = owned_dialogs_.get();
    }
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Lumora — Photographer Upload"));
    fit_to_screen(this, QSize(820, 680), QSize(700, 560));

    Notifier* notifier = services_.notifier;
    if (!notifier) {
        owned_notifier_ = make_desktop_notifier(this);
        notifier = owned_notifier_.get();
    }
    build(log_font, *notifier);
    press_buttons_on_return(this);
    upload_->start();
}

MainWindow::~MainWindow() {
    // The focus leaves the window while the desk is still here: an entry that lost it later, as
    // the widgets are torn down, would ask the desk (gone by then) whether a check may start.
    if (QWidget* focused = focusWidget()) focused->clearFocus();
    // The task is stopped and waited for before the tabs it reports to go.
    delete desk_;
}

void MainWindow::build(const QFont& log_font, Notifier& notifier) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(build_header(this));

    auto* body = new QFrame(this);
    auto* body_layout = new QVBoxLayout(body);
    // Tight enough that the page and three lines of the log fit a 1366×768 screen at 150 %.
    body_layout->setContentsMargins(12, 8, 12, 6);
    body_layout->setSpacing(0);
    outer->addWidget(body, 1);

    // The tabs' tasks report to the activity panel, so it comes first; it joins the window (and
    // its Tab order) below the tabs.
    activity_ = new ActivityPanel(log_font);
    auto* glance = new TaskGlance(this, notifier, services_.clock);
    desk_ = new TaskDesk(this, *activity_, *dialogs_, *glance, services_.run_log_folder);

    notebook_ = new QTabWidget(body);
    notebook_->setObjectName(QStringLiteral("notebook"));
    auto* folders =
        new FolderMemory(services_.prefs_file.empty() ? std::filesystem::path()
                                                      : window_settings_file(services_.prefs_file),
                         this);
    upload_ = new UploadTab(services_, *desk_, *folders, notebook_);
    tools_ = new ToolsPanel(*desk_, *folders, notebook_);
    notebook_->addTab(upload_, QStringLiteral("  Upload  "));
    notebook_->addTab(tools_, QStringLiteral("  Tools  "));
    notebook_->setCurrentIndex(0);
    // What assistive technology says of each tab.
    notebook_->setTabToolTip(0, QStringLiteral("Send photos to the event"));
    notebook_->setTabToolTip(1, QStringLiteral("Compress a folder of photos"));
    // The page keeps its own height; the log takes all the rest.
    body_layout->addWidget(notebook_, 0);
    body_layout->addWidget(activity_, 1);

    // A folder dropped anywhere goes to the tab in view.
    new FolderDrop(
        this,
        [this](const std::filesystem::path& folder) {
            if (notebook_->currentWidget() == tools_) {
                tools_->take_source(folder);
            } else {
                upload_->take_folder(folder);
            }
        },
        [this](const QString& why) {
            activity_->set_status(why, Tone::Attention);
            activity_->append_log(why);
        });
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (desk_->busy() &&
        !dialogs_->ask_yes_no_default_no(QStringLiteral("Quit"),
                                         QStringLiteral("A task is running. Stop it and quit?"))) {
        event->ignore();
        return;
    }
    desk_->work().cancel_task();
    event->accept();
}

}  // namespace lumora
