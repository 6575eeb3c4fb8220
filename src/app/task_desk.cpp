#include "app/task_desk.h"

#include <utility>

#include "app/activity_panel.h"
#include "app/count_then.h"
#include "app/dialogs.h"
#include "app/task_glance.h"
#include "app/task_runner.h"

namespace lumora {

TaskDesk::TaskDesk(QObject* parent, ActivityPanel& activity, Dialogs& dialogs, TaskGlance& glance)
    : QObject(parent),
      activity_(activity),
      dialogs_(dialogs),
      glance_(glance),
      runner_(new TaskRunner(this)),
      count_(new CountThen(this)) {}

bool TaskDesk::busy() const {
    return runner_->busy();
}

void TaskDesk::log(const QString& text) const {
    activity_.append_log(text);
}

void TaskDesk::set_status(const QString& text, Tone tone) const {
    activity_.set_status(text, tone);
}

void TaskDesk::cancel() const {
    runner_->cancel();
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
    if (!count_->counting()) {
        status_before_count_ = activity_.status();
        tone_before_count_ = activity_.status_tone();
    }
    set_status(QStringLiteral("Counting photos…"));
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

void TaskDesk::report_failure(const QString& message) const {
    activity_.stop_bar(0);
    set_status(QStringLiteral("Task failed"));
    log(QStringLiteral("ERROR: %1").arg(message));
    glance_.end(QStringLiteral("Task failed: %1").arg(message));
    dialogs_.error(QStringLiteral("Task failed"), message);
}

}  // namespace lumora
