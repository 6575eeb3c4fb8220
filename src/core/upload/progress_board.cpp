/*
 * Collects a run's records behind one mutex until its shell takes them. take() empties the queue
 * and clears the fresh flag under the same lock, so no record falls between two looks.
 */
#include "core/upload/progress_board.h"

#include <utility>

namespace lumora {

ProgressSink board_sink(ProgressBoardPtr board) {
    return [board = std::move(board)](const ProgressRecord& record) { board->put(record); };
}

void ProgressBoard::put(const ProgressRecord& record) {
    std::lock_guard lock(mutex_);
    if (!is_event<progress::Status>(record.event)) events_.push_back(record);
    latest_ = record.figures;
    fresh_ = true;
}

ProgressBoard::Look ProgressBoard::take() {
    std::lock_guard lock(mutex_);
    Look look;
    look.events = std::exchange(events_, {});
    // latest_ itself stays set, so figures() still answers after a look.
    if (std::exchange(fresh_, false)) look.figures = latest_;
    return look;
}

std::optional<RunFigures> ProgressBoard::figures() const {
    std::lock_guard lock(mutex_);
    return latest_;
}

}  // namespace lumora
