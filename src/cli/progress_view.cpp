#include "cli/progress_view.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/startup/paths.h"
#include "core/upload/progress_json.h"
#include "core/upload/progress_lines.h"

namespace lumora::cli {
namespace {

// How often a terminal's status line is drawn again from the newest figures.
constexpr std::chrono::seconds STATUS_EVERY{1};

std::string json_line(const Json& object) {
    // File names need not be UTF-8; a script still gets one parsable line.
    return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

ProgressView::ProgressView(Console& console, ProgressStyle style, RunLog* log)
    : console_(console), style_(style), log_(log) {
    if (style_ == ProgressStyle::Terminal)
        redraws_ = std::thread([this] { redraw_status_lines(); });
}

ProgressView::~ProgressView() {
    stop_redraws();
}

void ProgressView::redraw_status_lines() {
    std::unique_lock lock(redraw_mutex_);
    for (;;) {
        redraw_wake_.wait_for(lock, STATUS_EVERY, [this] { return redraws_stopped_ || draw_now_; });
        const bool stopping = redraws_stopped_;
        // A line that came just before the end is still drawn once.
        if (!stopping || draw_now_) {
            draw_now_ = false;
            if (const std::optional<RunFigures> figures = board_.take().figures) {
                drawn_ = shows_status_line(*figures);
                console_.status(drawn_ ? format_status_line(*figures) : std::string());
            }
        }
        if (stopping) return;
    }
}

void ProgressView::stop_redraws() {
    {
        std::lock_guard lock(redraw_mutex_);
        redraws_stopped_ = true;
    }
    redraw_wake_.notify_all();
    if (redraws_.joinable()) redraws_.join();
}

ProgressSink ProgressView::sink() {
    return [this](const ProgressRecord& record) { show(record); };
}

void ProgressView::show(const ProgressRecord& record) {
    if (log_ != nullptr) {
        if (std::optional<std::string> line = format_run_log_line(record)) log_->line(*line);
    }
    if (is_run_log_only(record)) return;
    if (style_ == ProgressStyle::Json) {
        console_.out_json(json_line(progress_record_json(record)));
        return;
    }
    if (std::optional<std::string> line = format_progress_line(record)) console_.out(*line);
    if (style_ == ProgressStyle::Terminal) {
        board_.put(record);
        // A status line that comes or goes is drawn at once; the rest once a second.
        bool wake = false;
        {
            std::lock_guard lock(redraw_mutex_);
            wake = shows_status_line(record.figures) != drawn_;
            draw_now_ = draw_now_ || wake;
        }
        if (wake) redraw_wake_.notify_all();
    }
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
    console_.out_json(json_line(object));
}

void ProgressView::report(const std::vector<std::string>& lines) {
    if (log_ != nullptr) log_->report(lines);
    stop_redraws();
    console_.status("");
    console_.out("");
    // Line by line, so that a line break in a name cannot start a line of its own.
    for (const std::string& line : lines) console_.out(line);
    if (log_ != nullptr) console_.out(run_log_line(*log_));
}

std::string run_log_line(const RunLog& log) {
    return "Log: " + display_path(log.file());
}

}  // namespace lumora::cli
