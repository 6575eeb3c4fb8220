/*
 * Builds the JSON objects that scripts read: one for each progress record and one for the closing
 * summary. A record's object starts with a fixed set of keys taken from its figures; the parts
 * that depend on the event's type are added afterwards by visiting the event. The log line comes
 * from format_progress_line, so scripts get the same wording as the log.
 */
#include "core/upload/progress_json.h"

#include <optional>
#include <string>

#include "core/upload/progress_lines.h"

namespace lumora {
namespace {

const char* phase_name(RunPhase phase) {
    switch (phase) {
        case RunPhase::Checking:
            return "checking";
        case RunPhase::Downloading:
            return "downloading";
        case RunPhase::Sending:
            return "sending";
        case RunPhase::Watching:
            return "watching";
        case RunPhase::Compressing:
            return "compressing";
        case RunPhase::Finished:
            return "finished";
    }
    // Reached only by a phase that has no case above.
    return "unknown";
}

// An absent value becomes null, so the key is still there and a script can tell "not known yet"
// from 0.
template <typename Value>
Json optional_value(const std::optional<Value>& value) {
    return value ? Json(*value) : Json(nullptr);
}

// The event's photo names, when it has them.
void add_file_names(Json& object, const ProgressEvent& event) {
    std::visit(
        [&object](const auto& happened) {
            // The check is made at compile time for each event type, so an event without the
            // member adds nothing and a new event with it is picked up without a change here.
            if constexpr (requires { happened.file; }) {
                if (!happened.file.empty()) object["file"] = happened.file;
            }
            if constexpr (requires { happened.other_file; }) {
                if (!happened.other_file.empty()) object["other_file"] = happened.other_file;
            }
        },
        event);
}

// The error of the events that carry one; a notice's or an unreadable folder's whole line
// travels as its error.
void add_error(Json& object, const ProgressEvent& event) {
    std::visit(
        [&object](const auto& happened) {
            // Unlike the file names, an empty error is still written. The line is stored after the
            // error under the same key, so it would win in an event that had both.
            if constexpr (requires { happened.error; }) object["error"] = happened.error;
            if constexpr (requires { happened.line; }) object["error"] = happened.line;
        },
        event);
}

}  // namespace

Json progress_record_json(const ProgressRecord& record) {
    const RunFigures& figures = record.figures;
    Json object = {
        {"type", "progress"},
        {"event", event_name(record.event)},
        {"phase", phase_name(figures.phase)},
        {"done", figures.counts.done},
        {"total", figures.counts.total},
        {"uploaded", figures.counts.uploaded},
        {"failed", figures.counts.failed},
        {"skipped", figures.counts.skipped},
        {"bytes_sent", figures.bytes_sent},
        {"bytes_to_send", optional_value(figures.bytes_to_send)},
        {"in_flight", figures.in_flight},
        {"elapsed_seconds", figures.elapsed_seconds},
        {"connection", figures.connection == ConnectionState::Lost ? "lost" : "connected"},
        {"retry_in_seconds", optional_value(figures.retry_in_seconds)},
        {"lost_for_seconds", optional_value(figures.lost_for_seconds)},
        {"bytes_per_second", optional_value(figures.rate.bytes_per_second)},
        {"photos_per_second", optional_value(figures.rate.photos_per_second)},
        {"seconds_left", optional_value(figures.rate.seconds_left)},
    };
    add_file_names(object, record.event);
    // Left out when empty, where the optional figures above are written as null.
    if (!figures.waiting_for.empty()) object["waiting_for"] = figures.waiting_for;
    add_error(object, record.event);
    // An event without a log line, such as Status, gets no "line" key at all.
    if (std::optional<std::string> line = format_progress_line(record)) object["line"] = *line;
    return object;
}

Json summary_json(const UploadSummary& summary) {
    // Starts as an array, so a summary without failures still carries an empty list.
    Json failures = Json::array();
    for (const UploadFailure& failure : summary.failures) {
        failures.push_back({{"filename", failure.filename}, {"error", failure.error}});
    }
    Json unreadable = Json::array();
    // These entries reuse UploadFailure: its filename holds the folder here, so it goes out under
    // "folder".
    for (const UploadFailure& folder : summary.unreadable_folders) {
        unreadable.push_back({{"folder", folder.filename}, {"error", folder.error}});
    }
    return {{"type", "summary"},
            {"event_name", summary.event_name},
            {"photographer_name", summary.photographer_name},
            {"folder", summary.folder},
            {"total_files", summary.total_files},
            {"uploaded", summary.uploaded},
            {"failed", summary.failed},
            {"skipped", summary.skipped},
            {"elapsed_seconds", summary.elapsed_seconds},
            {"failures", failures},
            {"unreadable_folders", unreadable},
            {"name_taken", summary.name_taken},
            {"held_times", summary.held_times},
            {"held_seconds", summary.held_seconds},
            {"cancelled", summary.cancelled},
            {"watched", summary.watched}};
}

}  // namespace lumora
