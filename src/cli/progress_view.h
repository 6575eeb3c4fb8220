#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/console.h"
#include "core/common/run_progress.h"
#include "core/upload/progress_board.h"
#include "core/upload/run_log.h"
#include "core/upload/summary.h"

namespace lumora::cli {

// How lumora-upload shows a run: plain log lines; the same lines with a status line redrawn in
// place below them once a second from the run's newest figures (on a terminal); or one JSON
// object per record and one for the summary.
enum class ProgressStyle { Lines, Terminal, Json };

// With a run log, the run's lines and its report go to it too, and the report ends by naming its
// file ("Log: …"; under JSON the summary's "log" member).
class ProgressView {
  public:
    ProgressView(Console& console, ProgressStyle style, RunLog* log = nullptr);
    // Stops the status line's redraws.
    ~ProgressView();
    ProgressView(const ProgressView&) = delete;
    ProgressView& operator=(const ProgressView&) = delete;

    ProgressSink sink();
    // The closing report (the status line goes first).
    void summary(const UploadSummary& summary);
    // The closing report of a run that has no JSON form (a compression), one element a line.
    void report(const std::vector<std::string>& lines);

  private:
    void show(const ProgressRecord& record);
    // Terminal: redraws the status line once a second while figures come (at once when it comes
    // or goes), until stopped.
    void redraw_status_lines();
    void stop_redraws();

    Console& console_;
    ProgressStyle style_;
    RunLog* log_;
    ProgressBoard board_;
    std::mutex redraw_mutex_;
    std::condition_variable redraw_wake_;
    bool redraws_stopped_ = false;
    bool draw_now_ = false;
    bool drawn_ = false;  // whether the status line stands now
    std::thread redraws_;
};

// The line that names the run's log file.
std::string run_log_line(const RunLog& log);

}  // namespace lumora::cli
