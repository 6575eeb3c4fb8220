/*
 * Gives each job a thread of its own and brings its answer back to the UI thread through the
 * poster. The stop flag, the cancel flag and the poster are shared pointers, so a thread's copies
 * stay valid on their own. The worker list and busy_ have no lock, so they belong to the UI
 * thread.
 */
#include "app/background_work.h"

#include <algorithm>
#include <exception>

namespace lumora {

BackgroundWork::BackgroundWork(QObject* parent)
    : QObject(parent), poster_(std::make_shared<UiPoster>(this)) {}

BackgroundWork::~BackgroundWork() {
    // Detached before the joins: an answer posted while they wait must not run on an object that
    // is going away.
    poster_->detach();
    // Every job and the task are told to stop and waited for, so they can clean up what they
    // made (a Drive import removes its temporary folder).
    stopping_->store(true);
    for (Worker& worker : workers_) {
        if (worker.thread.joinable()) worker.thread.join();
    }
}

void BackgroundWork::start(Job job, bool task) {
    reap();
    Worker worker;
    worker.task = task;
    worker.thread =
        std::thread([job = std::move(job), done = worker.done, stopping = stopping_, ui = poster_] {
            // This check reads the stop flag alone, so cancel_task() does not reach short jobs;
            // the task uses cancel_check() instead.
            job([stopping] { return stopping->load(); }, ui);
            done->store(true);
        });
    workers_.push_back(std::move(worker));
}

void BackgroundWork::reap() {
    // Running workers move to the front in their order: done flags true, false, true leave one
    // worker and join two. The join must precede the erase, because destroying a joinable
    // std::thread ends the program.
    const auto ended =
        std::stable_partition(workers_.begin(), workers_.end(),
                              [](const Worker& worker) { return !worker.done->load(); });
    for (auto it = ended; it != workers_.end(); ++it) it->thread.join();
    workers_.erase(ended, workers_.end());
}

int BackgroundWork::running() const {
    return static_cast<int>(
        std::count_if(workers_.begin(), workers_.end(),
                      [](const Worker& worker) { return !worker.task && !worker.done->load(); }));
}

void BackgroundWork::start_task(Task task) {
    // One flag serves every task, so a cancel left from the last one is cleared before the new
    // thread can read it.
    task_cancel_->store(false);
    busy_ = true;
    Q_EMIT busy_changed(true);
    start(
        [this, task = std::move(task), cancelled = cancel_check()](const CancelFn&,
                                                                   const UiPosterPtr& ui) {
            try {
                Finish step = task(cancelled);
                ui->post([this, step = std::move(step)] { finish_task(step); });
            } catch (const std::exception& failure) {
                const QString message = QString::fromStdString(failure.what());
                ui->post(
                    [this, message] { finish_task([this, message] { Q_EMIT failed(message); }); });
            }
        },
        true);
}

void BackgroundWork::finish_task(const Finish& step) {
    // Busy ends first, so whatever the step shows (a dialog, a refresh) sees the window idle.
    busy_ = false;
    Q_EMIT busy_changed(false);
    if (step) step();
}

void BackgroundWork::cancel_task() {
    task_cancel_->store(true);
}

CancelFn BackgroundWork::cancel_check() const {
    return [flag = task_cancel_, stopping = stopping_] { return flag->load() || stopping->load(); };
}

void BackgroundWork::post(std::function<void()> call) const {
    poster_->post(std::move(call));
}

}  // namespace lumora
