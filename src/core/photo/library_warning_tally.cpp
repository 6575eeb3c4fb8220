/*
 * Counts the warnings its sink passes to take and keeps a few shortened, distinct ones for
 * first_joined.
 */
#include "core/photo/library_warning_tally.h"

#include <algorithm>

namespace lumora {
namespace {

// At most `bytes` of the line, cut where a character begins.
std::string shortened(std::string_view line, std::size_t bytes) {
    if (line.size() <= bytes) return std::string(line);
    // A three-byte character at bytes 199 to 201 straddles a cut at 200, so end steps back to 199.
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) --end;
    return std::string(line.substr(0, end)) + "…";
}

}  // namespace

LibraryWarningTally::LibraryWarningTally() : sink_([this](std::string_view line) { take(line); }) {}

std::string LibraryWarningTally::first_joined() const {
    std::string joined;
    for (const std::string& warning : first_) joined += (joined.empty() ? "" : "; ") + warning;
    return joined;
}

void LibraryWarningTally::take(std::string_view line) {
    ++count_;
    if (first_.size() >= KEPT) return;
    std::string kept = shortened(line, KEPT_BYTES);
    // Compared after shortening, so lines that differ only past the cut are kept once.
    if (std::find(first_.begin(), first_.end(), kept) == first_.end()) {
        first_.push_back(std::move(kept));
    }
}

}  // namespace lumora
