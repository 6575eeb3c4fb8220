#include "cli/progress_view.h"

#include <optional>
#include <string>

#include "core/common/utf8_text.h"
#include "core/upload/progress_json.h"
#include "core/upload/progress_lines.h"

namespace lumora::cli {
namespace {

std::string json_line(const Json& object) {
    // File names need not be UTF-8; a script still gets one parsable line.
    return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

ProgressView::ProgressView(Console& console, ProgressStyle style)
    : console_(console), style_(style) {}

ProgressSink ProgressView::sink() {
    return [this](const ProgressRecord& record) { show(record); };
}

void ProgressView::show(const ProgressRecord& record) {
    if (style_ == ProgressStyle::Json) {
        console_.out(json_line(progress_record_json(record)));
        return;
    }
    if (std::optional<std::string> line = format_progress_line(record)) console_.out(shown(*line));
    if (style_ == ProgressStyle::Terminal) {
        const bool drawn = record.phase == RunPhase::Sending || record.phase == RunPhase::Watching;
        console_.status(drawn ? shown(format_status_line(record)) : std::string());
    }
}

std::string ProgressView::shown(const std::string& text, bool several_lines) const {
    // Names come from outside; on a terminal their control characters must not act.
    return style_ == ProgressStyle::Terminal ? visible_text(text, several_lines) : text;
}

void ProgressView::summary(const UploadSummary& summary) {
    if (style_ == ProgressStyle::Json) {
        console_.out(json_line(summary_json(summary)));
        return;
    }
    console_.status("");
    console_.out("");
    console_.out(shown(format_summary(summary), true));
}

}  // namespace lumora::cli
