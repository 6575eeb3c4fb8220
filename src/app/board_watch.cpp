/*
 * Polls a shared board on a timer and passes on its events first, then its newest figures. Between
 * stop() and the next start() there is no board and a look does nothing.
 */
#include "app/board_watch.h"

#include <QTimer>
#include <utility>

namespace lumora {
namespace {

// How often the window looks at a running task's figures and events.
constexpr int BOARD_LOOK_MS = 150;

}  // namespace

BoardWatch::BoardWatch(ShowFn show, QObject* parent)
    : QObject(parent), show_(std::move(show)), timer_(new QTimer(this)) {
    timer_->setInterval(BOARD_LOOK_MS);
    connect(timer_, &QTimer::timeout, this, &BoardWatch::look);
}

ProgressSink BoardWatch::start() {
    board_ = std::make_shared<ProgressBoard>();
    timer_->start();
    return board_sink(board_);
}

void BoardWatch::stop() {
    // A last look while the board still exists, or records since the previous tick would be lost.
    look();
    timer_->stop();
    board_.reset();
}

void BoardWatch::look() {
    if (!board_) return;
    ProgressBoard::Look look = board_->take();
    for (const ProgressRecord& record : look.events) show_(record);
    if (look.figures) show_({progress::Status{}, *look.figures});
}

}  // namespace lumora
