#include "cli/progress_view.h"

#include <optional>
#include <string>
#include <vector>

#include "core/common/utf8_text.h"
#include "core/startup/paths.h"
#include "core/upload/progress_json.h"
#include "core/upload/progress_lines.h"

namespace lumora::cli {
namespace {

std::string json_line(const Json& object) {
    // File names need not be UTF-8; a script still gets one parsable line.
    return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

ProgressView::ProgressView(Console& console, ProgressStyle style, RunLog* log)
    : console_(console), style_(style), log_(log) {}

ProgressSink ProgressView::sink() {
    return [this](const ProgressRecord& record) { show(record); };
}

void ProgressView::show(const ProgressRecord& record) {
    if (log_ != nullptr) {
        if (std::optional<std::string> line = format_progress_line(record)) log_->line(*line);
    }
    if (style_ == ProgressStyle::Json) {
        console_.out(json_line(progress_record_json(record)));
        return;
    }
    if (std::optional<std::string> line = format_progress_line(record)) console_.out(shown(*line));
    if (style_ == ProgressStyle::Terminal) {
        console_.status(shows_status_line(record) ? shown(format_status_line(record))
                                                  : std::string());
    }
}

std::string ProgressView::shown(const std::string& text) const {
    // Names come from outside; on a terminal their control characters must not act.
    return style_ == ProgressStyle::Terminal ? visible_text(text) : text;
}

void ProgressView::summary(const UploadSummary& summary) {
    const std::vector<std::string> lines = summary_lines(summary);
    if (style_ != ProgressStyle::Json) {
        report(lines);
        return;
    }
    if (log_ != nullptr) log_->report(lines);
    Json object = summary_json(summary);
    if (log_ != nullptr) object["log"] = display_path(log_->file());
    console_.out(json_line(object));
}

void ProgressView::report(const std::vector<std::string>& lines) {
    if (log_ != nullptr) log_->report(lines);
    console_.status("");
    console_.out("");
    // Line by line, so that a line break in a name cannot start a line of its own.
    for (const std::string& line : lines) console_.out(shown(line));
    if (log_ != nullptr) console_.out(run_log_line(*log_));
}

std::string run_log_line(const RunLog& log) {
    return "Log: " + display_path(log.file());
}

}  // namespace lumora::cli
