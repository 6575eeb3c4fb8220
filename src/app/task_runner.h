#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "app/ui_poster.h"
#include "core/common/callbacks.h"

namespace lumora {

// Runs the window's one background task at a time. The body runs on the task thread and hands
// back the step that finishes it on the UI thread; a body that throws ends with `failed`.
// The window is busy from start() until the finishing step has run.
class TaskRunner : public QObject {
    Q_OBJECT
  public:
    using Finish = std::function<void()>;
    using Body = std::function<Finish()>;

    explicit TaskRunner(QObject* parent = nullptr);
    ~TaskRunner() override;

    bool busy() const { return busy_; }
    void start(Body body);
    // Asks the running task to stop at its next cancel check.
    void cancel();
    bool cancel_requested() const { return cancel_flag_->load(); }
    // For engines: answers whether cancel was asked; safe from any thread.
    CancelFn cancel_check() const;
    // Runs `call` on the UI thread, in posting order; dropped once the runner is gone.
    void post(std::function<void()> call) const;

  Q_SIGNALS:
    void busy_changed(bool busy);
    // A task ended by throwing; busy has ended already.
    void failed(const QString& message);

  private:
    void finish(const Finish& step);

    std::shared_ptr<std::atomic<bool>> cancel_flag_ = std::make_shared<std::atomic<bool>>(false);
    UiPosterPtr poster_;
    std::thread thread_;
    bool busy_ = false;
};

}  // namespace lumora
