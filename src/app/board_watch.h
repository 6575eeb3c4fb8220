#pragma once

#include <QObject>
#include <functional>

#include "core/upload/progress_board.h"

class QTimer;

namespace lumora {

// A running task's progress as the window reads it: the run reports to a board from its own
// threads, and the window looks at the board on a timer of its own, so a burst of records costs
// the window one look and the figures it shows are always the newest.
class BoardWatch : public QObject {
  public:
    using ShowFn = std::function<void(const ProgressRecord& record)>;

    // `show` gets the events since the last look in order, then the newest figures as a Status
    // record.
    BoardWatch(ShowFn show, QObject* parent);

    // A fresh board, looked at from now on: the sink to hand to the run.
    ProgressSink start();
    // The run has ended: what came after the last look is shown and the board goes.
    void stop();

  private:
    void look();

    ShowFn show_;
    QTimer* timer_;
    ProgressBoardPtr board_;
};

}  // namespace lumora
