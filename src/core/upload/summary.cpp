#include "core/upload/summary.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace lumora {

namespace {

constexpr std::size_t MAX_LISTED_FAILURES = 20;

// Whole seconds, cut: "{m}m {s}s" from one minute on, "{s}s" below; no hour unit.
std::string duration_text(double elapsed_seconds) {
    const double cut = std::trunc(elapsed_seconds);
    const long long whole = cut > 0 ? static_cast<long long>(cut) : 0;
    const long long minutes = whole / 60;
    const long long seconds = whole % 60;
    if (minutes >= 1) return std::to_string(minutes) + "m " + std::to_string(seconds) + "s";
    return std::to_string(seconds) + "s";
}

}  // namespace

std::string format_summary(const UploadSummary& summary) {
    std::string text;
    auto line = [&text](const std::string& content) {
        if (!text.empty()) text += '\n';
        text += content;
    };

    line("Upload summary");
    line("  Event: " + summary.event_name);
    line("  Photographer: " + summary.photographer_name);
    line("  Folder: " + summary.folder);
    line("  Total files: " + std::to_string(summary.total_files));
    line("  Uploaded: " + std::to_string(summary.uploaded));
    line("  Skipped (already uploaded): " + std::to_string(summary.skipped));
    line("  Failed: " + std::to_string(summary.failed));
    line("  Duration: " + duration_text(summary.elapsed_seconds));
    if (summary.cancelled) line("  Status: Cancelled");
    if (!summary.failures.empty()) {
        line("  Failures:");
        const std::size_t shown = std::min(summary.failures.size(), MAX_LISTED_FAILURES);
        for (std::size_t i = 0; i < shown; ++i) {
            line("    - " + summary.failures[i].filename + ": " + summary.failures[i].error);
        }
        if (summary.failures.size() > MAX_LISTED_FAILURES) {
            line("    ... and " + std::to_string(summary.failures.size() - MAX_LISTED_FAILURES) +
                 " more");
        }
    }
    line(
        "Thumbnails, face/bib indexing, and watermarks are handled by the auto pipeline after "
        "upload.");
    return text;
}

}  // namespace lumora
