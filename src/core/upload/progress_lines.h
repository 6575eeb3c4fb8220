#pragma once

#include <optional>
#include <string>

#include "core/common/callbacks.h"
#include "core/upload/run_progress.h"

namespace lumora {

// The log line of a record; absent for records that only update figures (Status).
std::optional<std::string> format_progress_line(const ProgressRecord& record);

// One short line for a status bar redrawn in place: done/total, MB sent, rate, time left and
// the connection state.
std::string format_status_line(const ProgressRecord& record);

// A sink that turns records into log lines for a line callback (an empty callback: no lines).
ProgressSink progress_lines_to(ProgressFn on_line);

}  // namespace lumora
