#include "app/task_runner.h"

#include <exception>
#include <utility>

namespace lumora {

TaskRunner::TaskRunner(QObject* parent)
    : QObject(parent), poster_(std::make_shared<UiPoster>(this)) {}

TaskRunner::~TaskRunner() {
    poster_->detach();
    // The task is told to stop and waited for, so it can clean up what it made (a Drive import
    // removes its temporary folder).
    cancel_flag_->store(true);
    if (thread_.joinable()) thread_.join();
}

void TaskRunner::start(Body body) {
    cancel_flag_->store(false);
    busy_ = true;
    Q_EMIT busy_changed(true);
    // The previous task's finishing step has run, so its thread has nothing left to do.
    if (thread_.joinable()) thread_.join();
    thread_ = std::thread([this, poster = poster_, body = std::move(body)] {
        try {
            Finish step = body();
            poster->post([this, step = std::move(step)] { finish(step); });
        } catch (const std::exception& failure) {
            const QString message = QString::fromStdString(failure.what());
            poster->post([this, message] { finish([this, message] { Q_EMIT failed(message); }); });
        }
    });
}

void TaskRunner::finish(const Finish& step) {
    // Busy ends first, so whatever the step shows (a dialog, a refresh) sees the window idle.
    busy_ = false;
    Q_EMIT busy_changed(false);
    if (step) step();
}

void TaskRunner::cancel() {
    cancel_flag_->store(true);
}

CancelFn TaskRunner::cancel_check() const {
    return [flag = cancel_flag_] { return flag->load(); };
}

void TaskRunner::post(std::function<void()> call) const {
    poster_->post(std::move(call));
}

}  // namespace lumora
