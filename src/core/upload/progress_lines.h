#pragma once

#include <optional>
#include <string>

#include "core/common/callbacks.h"
#include "core/common/run_progress.h"

namespace lumora {

// "Uploading {count} photo(s) at original size (no scaling)…" or the scaling one for the key.
std::string scaling_banner(const SizeLimit& quality, long long count);

// The log line of a record; absent for records that only update figures (Status) and for
// those of the run's log file alone.
std::optional<std::string> format_progress_line(const ProgressRecord& record);

// Whether a record is for the run's log file alone (the image library's warnings): the window
// and the terminal never show it, nor does lumora-upload's JSON.
bool is_run_log_only(const ProgressRecord& record);

// The line of a record in the run's log file: its log line, or the line of a record for the
// log file alone, e.g. "IMG_1.jpg: the image library warned 12 time(s) while reading it: VIPS:
// premature end of data segment".
std::optional<std::string> format_run_log_line(const ProgressRecord& record);

// The one steady line of a running upload, from its figures, e.g. "12 / 34 photos · 24.1 MB sent
// · 3.2 MB/s · about 2 min left · capped at 2 MB/s": rate (in KB/s below 0.1 MB/s) and time left
// only once known, the speed limit when there is one; a lost connection first, with its countdown
// ("Connection lost — retrying in 8 s · …"); a Drive import's download stage counts downloads.
// A paused run reads "Paused — 12 / 40 photos · Resume to carry on"; a run whose every photo
// under way waits out a back-off reads "Retrying DSC_0012 — attempt 3 of 4 in 4 s · 10 / 26
// photos"; a compression reads "Compressing — 12 / 40 photos · 2 skipped".
std::string format_status_line(const RunFigures& figures);

// Whether a run's figures are shown as the steady status line (format_status_line): while photos
// download, go out, are watched for or are compressed, while the connection is lost, and while the
// run is paused or waits to retry. The window and the terminal both follow this one rule.
bool shows_status_line(const RunFigures& figures);

// A sink that turns records into log lines for a line callback (an empty callback: no lines).
ProgressSink progress_lines_to(ProgressFn on_line);

}  // namespace lumora
