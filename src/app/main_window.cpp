#include "app/main_window.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/accessible.h"
#include "app/activity_panel.h"
#include "app/assignment_form.h"
#include "app/compress_controller.h"
#include "app/dialogs.h"
#include "app/folder_drop.h"
#include "app/folder_memory.h"
#include "app/notifier.h"
#include "app/page_scroller.h"
#include "app/return_presses.h"
#include "app/speed_limit_control.h"
#include "app/task_desk.h"
#include "app/task_glance.h"
#include "app/task_runner.h"
#include "app/theme.h"
#include "app/tools_panel.h"
#include "app/upload_controller.h"
#include "app/upload_panel.h"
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
    auto* layout = new QVBoxLayout(header);
    layout->setContentsMargins(18, 10, 18, 10);
    layout->setSpacing(4);
    auto* title = new QLabel(QStringLiteral("Lumora"), header);
    title->setObjectName(QStringLiteral("title"));
    title->setProperty("lumoraStyle", "title");
    layout->addWidget(title, 0, Qt::AlignLeft);
    auto* subtitle = new ElidedLabel(
        QStringLiteral("Fast bulk upload. Enter your event code and email, then choose this PC or "
                       "a Google Drive folder. Photos follow the event quality setting (original "
                       "or scaled)."),
        header);
    subtitle->setObjectName(QStringLiteral("subtitle"));
    subtitle->setProperty("lumoraStyle", "subtitle");
    layout->addWidget(subtitle);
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

    build(log_font);
    Notifier* notifier = services_.notifier;
    if (!notifier) {
        owned_notifier_ = make_desktop_notifier(this);
        notifier = owned_notifier_.get();
    }
    auto* glance = new TaskGlance(this, *notifier, services_.clock);
    desk_ = new TaskDesk(this, *activity_, *dialogs_, *glance, services_.run_log_folder);
    upload_ = new UploadController(services_, *desk_,
                                   UploadTab{assignment_, photos_, upload_button_, pause_button_,
                                             cancel_button_, speed_limit_},
                                   this);
    compress_ = new CompressController(*desk_, *tools_, this);
    press_buttons_on_return(this);
    assignment_->load_prefs();
    if (services_.check_connection) upload_->check_connection();
}

MainWindow::~MainWindow() {
    // The task stops and is waited for before the parts it reports to go.
    delete upload_;
    delete compress_;
    delete desk_;
}

void MainWindow::build(const QFont& log_font) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(build_header(this));

    auto* body = new QFrame(this);
    auto* body_layout = new QVBoxLayout(body);
    body_layout->setContentsMargins(12, 10, 12, 6);
    body_layout->setSpacing(0);
    outer->addWidget(body, 1);

    notebook_ = new QTabWidget(body);
    notebook_->setObjectName(QStringLiteral("notebook"));
    auto* folders =
        new FolderMemory(services_.prefs_file.empty() ? std::filesystem::path()
                                                      : window_settings_file(services_.prefs_file),
                         this);
    QWidget* upload_page = build_upload_page(*folders);
    tools_ = new ToolsPanel(*dialogs_, *folders);
    notebook_->addTab(upload_page, QStringLiteral("  Upload  "));
    notebook_->addTab(tools_, QStringLiteral("  Tools  "));
    notebook_->setCurrentIndex(0);
    // What assistive technology says of each tab.
    notebook_->setTabToolTip(0, QStringLiteral("Send photos to the event"));
    notebook_->setTabToolTip(1, QStringLiteral("Compress a folder of photos"));
    // The page keeps its own height; the log takes all the rest.
    body_layout->addWidget(notebook_, 0);

    activity_ = new ActivityPanel(log_font, body);
    body_layout->addWidget(activity_, 1);

    // A folder dropped anywhere goes to the tab in view.
    new FolderDrop(
        this,
        [this](const std::filesystem::path& folder) {
            if (notebook_->currentWidget() == tools_) {
                tools_->take_source(folder);
            } else {
                photos_->take_folder(folder);
            }
        },
        [this](const QString& why) {
            activity_->set_status(why, Tone::Attention);
            activity_->append_log(why);
        });
}

QWidget* MainWindow::build_upload_page(FolderMemory& folders) {
    auto* page = new QWidget();
    page->setObjectName(QStringLiteral("uploadPage"));
    auto* content = new QWidget();
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(0);
    assignment_ = new AssignmentForm(services_.settings, services_.prefs_file, *dialogs_, content);
    layout->addWidget(assignment_);
    layout->addSpacing(6);
    photos_ = new UploadPanel(*dialogs_, folders, content);
    layout->addWidget(photos_);
    layout->addStretch(1);

    // The action buttons stay below the scrolling part, always in view.
    auto* page_layout = new QVBoxLayout(page);
    page_layout->setContentsMargins(0, 0, 0, 0);
    page_layout->setSpacing(0);
    page_layout->addWidget(make_page_scroller(content, page), 1);
    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(4, 6, 4, 2);
    buttons->setSpacing(8);
    upload_button_ = new QPushButton(QStringLiteral("Start upload"), page);
    upload_button_->setObjectName(QStringLiteral("startUploadButton"));
    upload_button_->setProperty("lumoraStyle", "accent");
    upload_button_->setEnabled(false);
    describe(upload_button_, upload_button_->text(),
             QStringLiteral("Asks to confirm, then uploads the photos of the chosen source."));
    buttons->addWidget(upload_button_);
    pause_button_ = new QPushButton(QStringLiteral("Pause"), page);
    pause_button_->setObjectName(QStringLiteral("pauseButton"));
    pause_button_->setEnabled(false);
    // Wide enough for "Resume" too, so that Cancel stays in place when the label changes.
    pause_button_->setText(QStringLiteral("Resume"));
    pause_button_->setMinimumWidth(pause_button_->sizeHint().width());
    pause_button_->setText(QStringLiteral("Pause"));
    describe(pause_button_, QStringLiteral("Pause or resume upload"),
             QStringLiteral("Holds the running upload: the photos under way finish and no new one "
                            "starts until Resume."));
    buttons->addWidget(pause_button_);
    cancel_button_ = new QPushButton(QStringLiteral("Cancel"), page);
    cancel_button_->setObjectName(QStringLiteral("cancelButton"));
    cancel_button_->setEnabled(false);
    describe(cancel_button_, QStringLiteral("Cancel upload"),
             QStringLiteral("Stops the running upload or Drive scan."));
    buttons->addWidget(cancel_button_);
    buttons->addStretch(1);
    // Beside the run's buttons: it stays open while a run goes on.
    speed_limit_ = new SpeedLimitControl(folders, services_.settings.upload_speed_limit_mb, page);
    buttons->addWidget(speed_limit_);
    page_layout->addLayout(buttons);
    return page;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (desk_->busy() &&
        !dialogs_->ask_yes_no_default_no(QStringLiteral("Quit"),
                                         QStringLiteral("A task is running. Stop it and quit?"))) {
        event->ignore();
        return;
    }
    desk_->runner().cancel();
    event->accept();
}

}  // namespace lumora
