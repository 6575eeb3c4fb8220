/*
 * Gives the controllers one place to report on the current task and to keep its run log. Messages
 * go to the activity panel, whose log signals are copied into the run log while one is open. A run
 * calls open_run_log() at its start and close_run_log() with its report at its end;
 * report_failure() does the closing for a task that threw.
 */
#include "app/task_desk.h"

#include <utility>

#include "app/activity_panel.h"
#include "app/background_work.h"
#include "app/count_then.h"
#include "app/dialogs.h"
#include "app/task_glance.h"
#include "core/upload/run_log.h"

namespace lumora {

TaskDesk::TaskDesk(QObject* parent, ActivityPanel& activity, Dialogs& dialogs, TaskGlance& glance,
                   std::filesystem::path run_log_folder)
    : QObject(parent),
      activity_(activity),
      dialogs_(dialogs),
      glance_(glance),
      work_(new BackgroundWork(this)),
      count_(new CountThen(this)),
      run_log_folder_(std::move(run_log_folder)) {
    // What the activity log shows during a run goes to the run's log too.
    const auto to_run_log = [this](const QString& entry) {
        if (run_log_) run_log_->line(entry.toStdString());
    };
    connect(&activity_, &ActivityPanel::logged, this, to_run_log);
    connect(&activity_, &ActivityPanel::logged_aside, this, to_run_log);
}

// Defined here, where RunLog is a complete type; the header only declares it, and the unique_ptr
// needs the full type to delete it.
TaskDesk::~TaskDesk() = default;

void TaskDesk::open_run_log() {
    run_log_.reset();
    if (run_log_folder_.empty()) return;
    try {
        run_log_ = std::make_unique<RunLog>(run_log_folder_);
    } catch (const std::exception& failure) {
        // A failed open leaves `run_log_` null, so the run goes on without a file and this entry
        // reaches the activity log alone.
        log(QStringLiteral("The run log cannot be written: ") +
            QString::fromStdString(failure.what()));
    }
}

std::filesystem::path TaskDesk::close_run_log(const std::vector<std::string>& report) {
    if (!run_log_) return {};
    run_log_->report(report);
    // The folder is copied out first, because the reset destroys the log that knows it.
    const std::filesystem::path folder = run_log_->file().parent_path();
    run_log_.reset();
    return folder;
}

bool TaskDesk::busy() const {
    return work_->busy();
}

void TaskDesk::log(const QString& text) const {
    activity_.append_log(text);
}

void TaskDesk::set_status(const QString& text, Tone tone) const {
    activity_.set_status(text, tone);
}

void TaskDesk::cancel() const {
    // This only asks: the task stays busy until it has stopped by itself.
    work_->cancel_task();
    const QString text = QStringLiteral("Cancellation requested…");
    set_status(text);
    log(text);
}

bool TaskDesk::refuse_when_busy() const {
    if (!busy()) return false;
    dialogs_.information(QStringLiteral("Busy"), QStringLiteral("A task is already running."));
    return true;
}

void TaskDesk::count_before_start(const std::filesystem::path& folder,
                                  std::function<void(const FolderPhotos&)> next,
                                  TakenNameCheck check) {
    // A second count started during the first must not save "Counting photos…" as the text to
    // bring back.
    if (!count_->counting()) {
        status_before_count_ = activity_.status();
        tone_before_count_ = activity_.status_tone();
    }
    set_status(QStringLiteral("Counting photos…"));
    // Read after set_status, so it is the serial of the counting text itself; a different serial
    // later means that something else was said, and that text stays.
    counting_status_ = activity_.status_serial();
    count_->count(
        folder,
        [this, next = std::move(next)](const FolderPhotos& photos) {
            if (activity_.status_serial() == counting_status_) {
                set_status(status_before_count_, tone_before_count_);
            }
            next(photos);
        },
        std::move(check));
}

void TaskDesk::report_failure(const QString& message) {
    // The error is logged before the run log closes, so that it can still be written there, and
    // the dialog comes last, once the bar, status and title are settled.
    activity_.stop_bar(0);
    set_status(QStringLiteral("Task failed"));
    log(QStringLiteral("ERROR: %1").arg(message));
    close_run_log({"Task failed: " + message.toStdString()});
    glance_.end(QStringLiteral("Task failed: %1").arg(message));
    dialogs_.error(QStringLiteral("Task failed"), message);
}

}  // namespace lumora
