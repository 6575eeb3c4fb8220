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
#include <exception>
#include <thread>

#include "app/accessible.h"
#include "app/activity_panel.h"
#include "app/assignment_form.h"
#include "app/count_then.h"
#include "app/folder_drop.h"
#include "app/folder_memory.h"
#include "app/page_scroller.h"
#include "app/task_runner.h"
#include "app/theme.h"
#include "app/tools_panel.h"
#include "app/upload_panel.h"
#include "app/window_fit.h"
#include "core/net/service.h"
#include "core/startup/window_settings.h"
#include "core/upload/run_log.h"

namespace lumora {
namespace {

const char* const CANNOT_REACH = "Cannot reach Lumora server — check your internet connection";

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
    : QWidget(parent),
      services_(std::move(services)),
      runner_(new TaskRunner(this)),
      start_count_(new CountThen(this)) {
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
    connect_parts();
    assignment_->load_prefs();
    if (services_.check_connection) check_connection();
}

MainWindow::~MainWindow() = default;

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
    new FolderDrop(this, [this](const std::filesystem::path& folder) {
        if (notebook_->currentWidget() == tools_) {
            tools_->take_source(folder);
        } else {
            photos_->take_folder(folder);
        }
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
    cancel_button_ = new QPushButton(QStringLiteral("Cancel"), page);
    cancel_button_->setObjectName(QStringLiteral("cancelButton"));
    cancel_button_->setEnabled(false);
    describe(cancel_button_, QStringLiteral("Cancel upload"),
             QStringLiteral("Stops the running upload or Drive scan."));
    buttons->addWidget(cancel_button_);
    buttons->addStretch(1);
    page_layout->addLayout(buttons);
    return page;
}

void MainWindow::connect_parts() {
    assignment_->set_busy_check([this] { return runner_->busy(); });
    connect(assignment_, &AssignmentForm::status_message, this,
            [this](const QString& text, Tone tone) { set_status(text, tone); });
    connect(assignment_, &AssignmentForm::log_message, this, &MainWindow::log);
    connect(assignment_, &AssignmentForm::validation_changed, this, [this](bool held) {
        if (held) {
            refresh_upload_button();
        } else {
            upload_button_->setEnabled(false);  // also while a task runs
        }
    });
    connect(assignment_, &AssignmentForm::request_sent, this,
            [this] { upload_button_->setEnabled(false); });

    connect(photos_, &UploadPanel::photos_changed, this, &MainWindow::refresh_upload_button);
    connect(photos_, &UploadPanel::log_message, this, &MainWindow::log);
    connect(photos_, &UploadPanel::folder_chosen, this, [this] {
        // Even while a task runs: the result is there when the user is ready to upload.
        if (!assignment_->assignment() && assignment_->fields_ready()) assignment_->validate(true);
    });
    connect(photos_, &UploadPanel::scan_requested, this, &MainWindow::scan_drive);
    connect(upload_button_, &QPushButton::clicked, this, &MainWindow::start_upload);
    connect(cancel_button_, &QPushButton::clicked, this, &MainWindow::cancel_task);
    connect(tools_, &ToolsPanel::compress_requested, this, &MainWindow::start_compress);
    connect(tools_, &ToolsPanel::cancel_requested, this, &MainWindow::cancel_task);

    connect(runner_, &TaskRunner::busy_changed, this, &MainWindow::on_busy_changed);
    connect(runner_, &TaskRunner::failed, this, &MainWindow::on_task_failed);
    // What the activity log shows during a run goes to the run's log too.
    connect(activity_, &ActivityPanel::logged, this, [this](const QString& entry) {
        if (run_log_) run_log_->line(entry.toStdString());
    });
}

void MainWindow::log(const QString& text) {
    activity_->append_log(text);
}

void MainWindow::open_run_log() {
    run_log_.reset();
    if (services_.run_log_folder.empty()) return;
    try {
        run_log_ = std::make_unique<RunLog>(services_.run_log_folder);
    } catch (const std::exception& failure) {
        log(QStringLiteral("The run log cannot be written: ") +
            QString::fromStdString(failure.what()));
    }
}

std::filesystem::path MainWindow::close_run_log(const std::vector<std::string>& report) {
    if (!run_log_) return {};
    run_log_->report(report);
    const std::filesystem::path folder = run_log_->file().parent_path();
    run_log_.reset();
    return folder;
}

void MainWindow::set_status(const QString& text, Tone tone) {
    activity_->set_status(text, tone);
}

void MainWindow::check_connection() {
    set_status(QStringLiteral("Checking connection…"));
    // Not waited for: the program may end while the check still waits for an answer. The thread
    // holds the runner's poster itself, never the window, and the poster drops the answer once
    // the window is gone.
    std::thread([this, settings = services_.settings, ui = runner_->poster()] {
        try {
            check_api_health(settings);
            ui->post([this] { set_status(QStringLiteral("Connected — ready to upload")); });
        } catch (const std::exception& failure) {
            const QString error = QString::fromStdString(failure.what());
            ui->post([this] { set_status(QString::fromUtf8(CANNOT_REACH), Tone::Error); });
            ui->post(
                [this, error] { log(QStringLiteral("Connection check failed: %1").arg(error)); });
        }
    }).detach();
}

void MainWindow::count_before_start(const std::filesystem::path& folder,
                                    std::function<void(const FolderPhotos&)> next,
                                    TakenNameCheck check) {
    const QString counting = QStringLiteral("Counting photos…");
    if (!start_count_->counting()) {
        // What the status line said before is back once the count is in.
        status_before_count_ = activity_->status();
        tone_before_count_ = activity_->status_tone();
    }
    set_status(counting);
    start_count_->count(
        folder,
        [this, counting, next = std::move(next)](const FolderPhotos& photos) {
            if (activity_->status() == counting) {
                set_status(status_before_count_, tone_before_count_);
            }
            next(photos);
        },
        std::move(check));
}

void MainWindow::on_busy_changed(bool busy) {
    upload_button_->setEnabled(!busy && can_start_upload());
    cancel_button_->setEnabled(busy);
    tools_->set_busy(busy);
}

bool MainWindow::can_start_upload() const {
    return assignment_->assignment().has_value() && photos_->has_photos();
}

void MainWindow::refresh_upload_button() {
    if (runner_->busy()) return;
    upload_button_->setEnabled(can_start_upload());
}

void MainWindow::cancel_task() {
    runner_->cancel();
    const QString text = QStringLiteral("Cancellation requested…");
    set_status(text);
    log(text);
}

ProgressFn MainWindow::progress_lines() const {
    // The runner drops posts once the window is gone.
    return [this](const std::string& line) {
        runner_->post(
            [this, text = QString::fromStdString(line)] { activity_->show_progress_line(text); });
    };
}

ProgressSink MainWindow::run_progress() const {
    return [this](const ProgressRecord& record) {
        runner_->post([this, record] { activity_->show_record(record); });
    };
}

void MainWindow::on_task_failed(const QString& message) {
    activity_->stop_bar(0);
    set_status(QStringLiteral("Task failed"));
    log(QStringLiteral("ERROR: %1").arg(message));
    close_run_log({"Task failed: " + message.toStdString()});
    if (scanning_) {
        // A failed rescan leaves no scan behind: only a scanned folder can be imported.
        scanning_ = false;
        photos_->clear_scan();
    }
    dialogs_->error(QStringLiteral("Task failed"), message);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (runner_->busy() &&
        !dialogs_->ask_yes_no_default_no(QStringLiteral("Quit"),
                                         QStringLiteral("A task is running. Stop it and quit?"))) {
        event->ignore();
        return;
    }
    runner_->cancel();
    event->accept();
}

}  // namespace lumora
