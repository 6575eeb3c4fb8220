#pragma once

#include "core/common/json.h"
#include "core/common/run_progress.h"
#include "core/upload/summary.h"

namespace lumora {

// A record as one JSON object for scripts: {"type": "progress", "event": "file_uploaded", ...,
// "line": the log line when the event has one}.
Json progress_record_json(const ProgressRecord& record);

// The closing summary as one JSON object: {"type": "summary", ...}.
Json summary_json(const UploadSummary& summary);

}  // namespace lumora
