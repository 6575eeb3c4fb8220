#pragma once

#include <string>
#include <vector>

#include "cli/console.h"
#include "core/common/run_progress.h"
#include "core/upload/run_log.h"
#include "core/upload/summary.h"

namespace lumora::cli {

// How lumora-upload shows a run: plain log lines; the same lines with a status line redrawn in
// place below them (on a terminal); or one JSON object per record and one for the summary.
enum class ProgressStyle { Lines, Terminal, Json };

// With a run log, the run's lines and its report go to it too, and the report ends by naming its
// file ("Log: …"; under JSON the summary's "log" member).
class ProgressView {
  public:
    ProgressView(Console& console, ProgressStyle style, RunLog* log = nullptr);

    ProgressSink sink();
    // The closing report (the status line goes first).
    void summary(const UploadSummary& summary);
    // The closing report of a run that has no JSON form (a compression), one element a line.
    void report(const std::vector<std::string>& lines);

  private:
    void show(const ProgressRecord& record);
    // The text as it may be printed in this style.
    std::string shown(const std::string& text) const;

    Console& console_;
    ProgressStyle style_;
    RunLog* log_;
};

// The line that names the run's log file.
std::string run_log_line(const RunLog& log);

}  // namespace lumora::cli
