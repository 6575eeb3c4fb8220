#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "app/ui_poster.h"
#include "core/common/callbacks.h"

namespace lumora {

// The window's work off the UI thread: short jobs (a check against the service, a count of a
// folder), and at most one task (an upload, a Drive scan, a compression) that makes the window
// busy. Each runs on a thread of its own and hands its answer to a step on the UI thread. Tied
// to the life of its parent: when it goes, every job and the task are told to stop (their
// CancelFn answers true) and waited for, and answers that arrive later are dropped. Nothing is
// left detached.
class BackgroundWork : public QObject {
    Q_OBJECT
  public:
    // The step that finishes a task on the UI thread.
    using Finish = std::function<void()>;
    using Task = std::function<Finish(const CancelFn& cancelled)>;

    explicit BackgroundWork(QObject* parent);
    ~BackgroundWork() override;

    // Runs `work(cancelled)` off the UI thread, then `then(answer)` on it while this object lives.
    // `work` must not throw; whatever it may fail with belongs in its answer.
    template <typename Answer>
    void run_then(std::function<Answer(const CancelFn& cancelled)> work,
                  std::function<void(Answer)> then) {
        start(
            [work = std::move(work), then = std::move(then)](const CancelFn& cancelled,
                                                             const UiPosterPtr& ui) {
                Answer answer = work(cancelled);
                ui->post([then, answer = std::move(answer)]() mutable { then(std::move(answer)); });
            },
            false);
    }

    // How many short jobs have not ended yet (tests).
    int running() const;

    // Starts the task: `task(cancelled)` off the UI thread, then the step it hands back on the UI
    // thread; a task that throws ends with `failed`. Busy from here until that step has run.
    void start_task(Task task);
    bool busy() const { return busy_; }
    // Asks the task to stop at its next cancel check.
    void cancel_task();
    bool cancel_requested() const { return task_cancel_->load(); }
    // Whether the task was asked to stop (or this object goes); safe from any thread.
    CancelFn cancel_check() const;
    // Runs `call` on the UI thread, in posting order; dropped once this object is gone.
    void post(std::function<void()> call) const;

  Q_SIGNALS:
    void busy_changed(bool busy);
    // The task ended by throwing; busy has ended already.
    void failed(const QString& message);

  private:
    using Job = std::function<void(const CancelFn& cancelled, const UiPosterPtr& ui)>;
    void start(Job job, bool task);
    // Joins the threads whose job has ended.
    void reap();
    void finish_task(const Finish& step);

    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
        bool task = false;
    };
    std::shared_ptr<std::atomic<bool>> stopping_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> task_cancel_ = std::make_shared<std::atomic<bool>>(false);
    UiPosterPtr poster_;
    std::vector<Worker> workers_;
    bool busy_ = false;
};

}  // namespace lumora
