#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/common/run_progress.h"

namespace lumora {

// A run's progress as its shell reads it: the latest figures, and the records that make a log
// line (every event but Status) in the order they came. The run reports from any of its threads
// through board_sink(); the shell takes what came on a timer of its own, so a burst of records
// costs the shell one look, and the figures it shows are always the newest.
class ProgressBoard {
  public:
    struct Look {
        std::vector<ProgressRecord> events;  // since the last look, in order
        std::optional<RunFigures> figures;   // the newest figures; absent when nothing came
                                             // since the last look
    };
    Look take();

    // The newest figures, whether taken or not (absent before the first record).
    std::optional<RunFigures> figures() const;

    // What the run reports.
    void put(const ProgressRecord& record);

  private:
    mutable std::mutex mutex_;
    std::vector<ProgressRecord> events_;
    std::optional<RunFigures> latest_;
    bool fresh_ = false;
};

using ProgressBoardPtr = std::shared_ptr<ProgressBoard>;

// The sink to hand to the run; it keeps the board alive, so the run may outlive the shell.
ProgressSink board_sink(ProgressBoardPtr board);

}  // namespace lumora
