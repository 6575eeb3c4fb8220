#pragma once

#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "app/ui_poster.h"
#include "core/common/callbacks.h"

namespace lumora {

// The window's short background jobs (a check against the service, a count of a folder): each
// runs on a thread of its own and hands its answer to a step on the UI thread. Tied to the life
// of its parent: when it goes, every job still running is told to stop (its CancelFn answers
// true) and waited for, and answers that arrive later are dropped. Nothing is left detached.
class BackgroundWork : public QObject {
    Q_OBJECT
  public:
    explicit BackgroundWork(QObject* parent);
    ~BackgroundWork() override;

    // Runs `work(cancelled)` off the UI thread, then `then(answer)` on it while this object lives.
    // `work` must not throw; whatever it may fail with belongs in its answer.
    template <typename Answer>
    void run_then(std::function<Answer(const CancelFn& cancelled)> work,
                  std::function<void(Answer)> then) {
        start([work = std::move(work), then = std::move(then)](const CancelFn& cancelled,
                                                               const UiPosterPtr& ui) {
            Answer answer = work(cancelled);
            ui->post([then, answer = std::move(answer)]() mutable { then(std::move(answer)); });
        });
    }

    // How many jobs have not ended yet (tests).
    int running() const;

  private:
    using Job = std::function<void(const CancelFn& cancelled, const UiPosterPtr& ui)>;
    void start(Job job);
    // Joins the threads whose job has ended.
    void reap();

    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
    };
    std::shared_ptr<std::atomic<bool>> stopping_ = std::make_shared<std::atomic<bool>>(false);
    UiPosterPtr poster_;
    std::vector<Worker> workers_;
};

}  // namespace lumora
