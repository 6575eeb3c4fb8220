#include "core/upload/bar_fraction.h"

#include <algorithm>

namespace lumora {

std::optional<double> bar_fraction(const ProgressRecord& record, bool two_stages) {
    const auto share = [](const RunCounts& counts) {
        return std::clamp(static_cast<double>(counts.done) / counts.total, 0.0, 1.0);
    };
    const RunCounts& counts = record.counts;
    if (!two_stages) {
        if (counts.total <= 0) return std::nullopt;
        return share(counts);
    }
    // A Drive import: its downloads are the first half, its uploads (which overlap them) the
    // second.
    const RunCounts& downloads = record.downloads;
    if (downloads.total <= 0) return std::nullopt;
    const bool sending = record.phase == RunPhase::Sending || record.phase == RunPhase::Watching ||
                         record.phase == RunPhase::Finished;
    const double uploads = sending && counts.total > 0 ? share(counts) : 0.0;
    return share(downloads) / 2 + uploads / 2;
}

}  // namespace lumora
