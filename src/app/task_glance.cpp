/*
 * Shows a running task's progress in the window title and notifies the user when a long task ends
 * while the window is not active. `started_` is set only between begin and end; outside that span
 * progress and end do nothing.
 */
#include "app/task_glance.h"

#include <QWidget>
#include <utility>

#include "app/notifier.h"

namespace lumora {

TaskGlance::TaskGlance(QWidget* window, Notifier& notifier, ClockFn clock)
    : QObject(window), window_(window), notifier_(notifier), clock_(std::move(clock)) {}

void TaskGlance::begin() {
    // The title of the idle window, whatever it is at this moment.
    if (!started_) idle_title_ = window_->windowTitle();
    // A repeated begin restarts the time but keeps the title saved first.
    started_ = clock_();
}

void TaskGlance::progress(long long done, long long total) {
    if (!started_) return;
    window_->setWindowTitle(QStringLiteral("%1 / %2 — %3").arg(done).arg(total).arg(idle_title_));
}

void TaskGlance::end(const QString& outcome) {
    if (!started_) return;
    const double seconds = clock_() - *started_;
    started_.reset();
    window_->setWindowTitle(idle_title_);
    if (seconds > NOTIFY_AFTER_SECONDS && !window_->isActiveWindow()) {
        notifier_.notify(idle_title_, outcome);
    }
}

}  // namespace lumora
