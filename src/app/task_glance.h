#pragma once

#include <QObject>
#include <QString>
#include <optional>

#include "core/common/callbacks.h"

class QWidget;

namespace lumora {

class Notifier;

// What a running task shows outside the window: its progress in the window title (so a
// minimised window still tells it), and, when a long task ends while the window is in the
// background, a desktop notification of how it ended.
class TaskGlance : public QObject {
    Q_OBJECT
  public:
    // A task of more than this many seconds is worth a notification.
    static constexpr double NOTIFY_AFTER_SECONDS = 60;

    TaskGlance(QWidget* window, Notifier& notifier, ClockFn clock);

    void begin();
    // "12 / 40 — <the window's own title>".
    void progress(long long done, long long total);
    // The task has ended as `outcome` says; the title is the window's own again.
    void end(const QString& outcome);

  private:
    QWidget* window_;
    Notifier& notifier_;
    ClockFn clock_;
    QString idle_title_;
    std::optional<double> started_;
};

}  // namespace lumora
