/*
 * Turns the counts and lists gathered in an UploadSummary into the plain-text closing report, and
 * builds the summary a run starts from. The report is assembled in one fixed order as a vector of
 * lines, and the joined text is made from that same vector, so both forms agree. Counts that
 * matter to every run are printed even at zero, while the rarer lines appear only when they have
 * something to tell. The summary is only read, and the helpers keep no state between calls.
 */
#include "core/upload/summary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>

#include "core/common/text_lines.h"

namespace lumora {

namespace {

// Applies to each list of the report separately, not to the report as a whole.
constexpr std::size_t MAX_LISTED_FAILURES = 20;

// Whole seconds, cut: "{m}m {s}s" from one minute on, "{s}s" below; no hour unit.
std::string duration_text(double elapsed_seconds) {
    // Zero, negative and NaN times all end as 0, since none passes the test below. 59.9 gives
    // "59s", and 3725.8 gives "62m 5s".
    const double cut = std::trunc(elapsed_seconds);
    const long long whole = cut > 0 ? static_cast<long long>(cut) : 0;
    const long long minutes = whole / 60;
    const long long seconds = whole % 60;
    if (minutes >= 1) return std::to_string(minutes) + "m " + std::to_string(seconds) + "s";
    return std::to_string(seconds) + "s";
}

// "17 s", "2 min 05 s", "1 h 02 min": how long the run held.
std::string held_duration_text(double seconds) {
    // Rounded before the unit is chosen, so 59.6 becomes 60 and reads "1 min 00 s", never "60 s".
    const auto whole = static_cast<long long>(std::llround(std::max(0.0, seconds)));
    char text[64];
    if (whole < 60) {
        std::snprintf(text, sizeof text, "%lld s", whole);
    } else if (whole < 3600) {
        std::snprintf(text, sizeof text, "%lld min %02lld s", whole / 60, whole % 60);
    } else {
        // Evaluated left to right: 3725 / 60 is 62, and 62 % 60 is 2, giving "1 h 02 min". The odd
        // seconds are dropped.
        std::snprintf(text, sizeof text, "%lld h %02lld min", whole / 3600, whole / 60 % 60);
    }
    return text;
}

// "    - " and the text of each of the first MAX_LISTED_FAILURES entries, then how many more.
template <typename Line, typename Text>
void list_at_most(const std::vector<UploadFailure>& entries, Line& line, Text text) {
    const std::size_t shown = std::min(entries.size(), MAX_LISTED_FAILURES);
    for (std::size_t i = 0; i < shown; ++i) line("    - " + text(entries[i]));
    // With 23 entries, 20 are shown and this line says 3 more; with exactly 20 it is left out.
    if (entries.size() > MAX_LISTED_FAILURES) {
        line("    ... and " + std::to_string(entries.size() - MAX_LISTED_FAILURES) + " more");
    }
}

}  // namespace

long long failed_for_other_reasons(const UploadSummary& summary) {
    // Only those among the failures: a Drive import counts its photos of one name apart.
    std::set<std::string> for_names(summary.name_taken.begin(), summary.name_taken.end());
    // One set for both lists, so a name found in both takes a failure off only once.
    for_names.insert(summary.same_name_later.begin(), summary.same_name_later.end());
    long long counted = 0;
    // Counts failure entries, not names: two failures under one listed name both count. With 5
    // failed and 3 such entries, 2 remain.
    for (const UploadFailure& failure : summary.failures) {
        if (for_names.count(failure.filename) != 0) ++counted;
    }
    // The count and the failure list are separate fields, so the floor keeps a mismatch from
    // printing a negative number.
    return std::max(0LL, summary.failed - counted);
}

std::vector<std::string> summary_lines(const UploadSummary& summary) {
    std::vector<std::string> lines;
    // A named lambda, because list_at_most takes it by non-const reference; it writes straight
    // into the vector returned below.
    auto line = [&lines](const std::string& content) { lines.push_back(content); };

    line("Upload summary");
    line("  Event: " + summary.event_name);
    line("  Photographer: " + summary.photographer_name);
    line("  Folder: " + summary.folder);
    line("  Total files: " + std::to_string(summary.total_files));
    line("  Uploaded: " + std::to_string(summary.uploaded));
    line("  Skipped (already uploaded): " + std::to_string(summary.skipped));
    // Each photo counts on one line: one kept back for its name is not also "Failed".
    line("  Failed: " + std::to_string(failed_for_other_reasons(summary)));
    if (!summary.name_taken.empty()) {
        line("  Different photo, same name (not sent): " +
             std::to_string(summary.name_taken.size()));
    }
    if (!summary.same_name_later.empty()) {
        line("  Same name as an earlier photo of this run (not sent): " +
             std::to_string(summary.same_name_later.size()));
    }
    if (!summary.renamed.empty()) {
        line("  Sent under a new name: " + std::to_string(summary.renamed.size()));
        // UploadFailure serves here as a plain pair for list_at_most: its error field carries the
        // new name, not an error.
        std::vector<UploadFailure> renamed;
        for (const RenamedPhoto& photo : summary.renamed) {
            renamed.push_back({photo.file, photo.sent_as});
        }
        list_at_most(renamed, line, [](const UploadFailure& photo) {
            return photo.filename + " as " + photo.error;
        });
    }
    if (summary.unrecorded > 0) {
        line("  Not recorded in the upload ledger (another program kept it locked): " +
             std::to_string(summary.unrecorded));
    }
    line("  Duration: " + duration_text(summary.elapsed_seconds));
    if (summary.held_times > 0) {
        line("  Held " + std::to_string(summary.held_times) +
             (summary.held_times == 1 ? " time, " : " times, ") +
             held_duration_text(summary.held_seconds) + ", while the service was away");
    }
    // Tested before cancelled, which a watch has set too; the other order would report it as
    // "Cancelled". A run with neither flag gets no status line.
    if (summary.watched) {
        line("  Status: Watch ended");
    } else if (summary.cancelled) {
        line("  Status: Cancelled");
    }
    if (summary.list_check_inconclusive) line("  " + std::string(LIST_INCONCLUSIVE_LINE));
    if (!summary.unconfirmed.empty()) {
        line("  Not shown by the service's list yet (neither sent again nor counted failed): " +
             std::to_string(summary.unconfirmed.size()));
        std::vector<UploadFailure> names;
        for (const std::string& name : summary.unconfirmed) names.push_back({name, ""});
        list_at_most(names, line, [](const UploadFailure& photo) { return photo.filename; });
    }
    // Holds the photos kept back for their names as well, so this list can be longer than the
    // "Failed" number above.
    if (!summary.failures.empty()) {
        line("  Failures:");
        list_at_most(summary.failures, line, [](const UploadFailure& failure) {
            return failure.filename + ": " + failure.error;
        });
    }
    if (!summary.unreadable_folders.empty()) {
        line("  Folders not read (" + std::to_string(summary.unreadable_folders.size()) + "):");
        // The error text is already the whole line, so putting the folder before it would name it
        // twice.
        list_at_most(summary.unreadable_folders, line,
                     [](const UploadFailure& folder) { return folder.error; });
    }
    line(
        "Thumbnails, face/bib indexing, and watermarks are handled by the auto pipeline after "
        "upload.");
    return lines;
}

std::string format_summary(const UploadSummary& summary) {
    return join_lines(summary_lines(summary));
}

// Folder, counts and lists keep their member defaults, so the caller has to fill them in before a
// report is made.
UploadSummary assignment_summary(const Assignment& assignment) {
    UploadSummary summary;
    summary.event_name = assignment.event_name_text();
    summary.photographer_name = assignment.photographer_name_text();
    return summary;
}

}  // namespace lumora
