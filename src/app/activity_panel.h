#pragma once

#include <QFont>
#include <QString>
#include <QWidget>

#include "app/activity_log.h"
#include "app/elided_label.h"
#include "core/common/run_progress.h"

class QProgressBar;
class QGroupBox;

namespace lumora {

// The lower part of the window: the progress bar, the status line and the activity log.
class ActivityPanel : public QWidget {
    Q_OBJECT
  public:
    ActivityPanel(const QFont& log_font, QWidget* parent = nullptr);

    void set_status(const QString& text, Tone tone = Tone::Normal);
    QString status() const { return status_->full_text(); }
    Tone status_tone() const { return status_->tone(); }
    // Counts every set_status, so a caller can tell whether the line changed since it wrote it.
    unsigned long long status_serial() const { return status_serial_; }
    // Adds one entry (which may hold several lines) and keeps the end in view.
    void append_log(const QString& message);

    // The bar advances by itself until stopped.
    void animate_bar();
    // A determinate bar from 0 to `maximum`, at 0.
    void start_counting(long long maximum);
    // Ends the animation and shows `value` on a determinate bar.
    void stop_bar(long long value);
    // Shows a count; beyond the maximum the bar is full. An animated bar keeps animating.
    void set_bar_value(long long value);
    // A run of `count` photos begins (an upload or a compression): the bar fills once, in two
    // halves for a Drive import (its downloads, then its uploads), and never goes back; the log
    // shows its end.
    void start_run(long long count, bool two_stages);
    // A record of the running task: its log line in the log, the one steady overall line in the
    // status line (a lost connection in the attention colour), and the bar. A record for the
    // run's log file alone is not shown: it is passed on (logged_aside).
    void show_record(const ProgressRecord& record);
    // The run has ended: a finished run shows a full bar, a cancelled one what was done.
    void end_run(bool cancelled);

    ActivityLog* log() const { return log_; }

  Q_SIGNALS:
    // An entry was added to the log.
    void logged(const QString& entry);
    // A line for the run's log file alone (the image library's warnings), not shown.
    void logged_aside(const QString& entry);

  private:
    bool bar_animated() const;

    QProgressBar* bar_;
    ElidedLabel* status_;
    QGroupBox* log_card_;
    ActivityLog* log_;
    int determinate_maximum_ = 100;
    bool two_stages_ = false;
    unsigned long long status_serial_ = 0;
};

}  // namespace lumora
