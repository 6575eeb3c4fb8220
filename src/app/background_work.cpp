/*
 * Runs each job on its own thread and joins it either at a later start or in the destructor. All
 * jobs share one stop flag and one poster to the UI thread.
 */
#include "app/background_work.h"

#include <algorithm>

namespace lumora {

BackgroundWork::BackgroundWork(QObject* parent)
    : QObject(parent), poster_(std::make_shared<UiPoster>(this)) {}

BackgroundWork::~BackgroundWork() {
    // Detaches first so late answers are dropped, then raises the flag before the first join, so
    // all jobs can wind down together.
    poster_->detach();
    stopping_->store(true);
    for (Worker& worker : workers_) {
        if (worker.thread.joinable()) worker.thread.join();
    }
}

void BackgroundWork::start(Job job) {
    reap();
    Worker worker;
    worker.thread =
        std::thread([job = std::move(job), done = worker.done, stopping = stopping_, ui = poster_] {
            job([stopping] { return stopping->load(); }, ui);
            // Set as the thread's last step, so reap has almost nothing to wait for.
            done->store(true);
        });
    workers_.push_back(std::move(worker));
}

void BackgroundWork::reap() {
    const auto ended =
        std::stable_partition(workers_.begin(), workers_.end(),
                              [](const Worker& worker) { return !worker.done->load(); });
    for (auto it = ended; it != workers_.end(); ++it) it->thread.join();
    workers_.erase(ended, workers_.end());
}

int BackgroundWork::running() const {
    return static_cast<int>(
        std::count_if(workers_.begin(), workers_.end(),
                      [](const Worker& worker) { return !worker.done->load(); }));
}

}  // namespace lumora
