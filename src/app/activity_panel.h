#pragma once

#include <QFont>
#include <QString>
#include <QWidget>

#include "app/elided_label.h"

class QProgressBar;
class QPlainTextEdit;
class QGroupBox;

namespace lumora {

// The lower part of the window: the progress bar, the status line and the activity log.
class ActivityPanel : public QWidget {
    Q_OBJECT
  public:
    ActivityPanel(const QFont& log_font, QWidget* parent = nullptr);

    void set_status(const QString& text, Tone tone = Tone::Normal);
    QString status() const { return status_->full_text(); }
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
    // A progress line: status line, log, and its "[n/" count on the bar.
    void show_progress_line(const QString& line);

    QGroupBox* log_card() const { return log_card_; }
    QPlainTextEdit* log() const { return log_; }

  private:
    bool bar_animated() const;

    QProgressBar* bar_;
    ElidedLabel* status_;
    QGroupBox* log_card_;
    QPlainTextEdit* log_;
    int determinate_maximum_ = 100;
};

}  // namespace lumora
