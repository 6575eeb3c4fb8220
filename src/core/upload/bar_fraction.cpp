#include "core/upload/bar_fraction.h"

#include <algorithm>

namespace lumora {

std::optional<double> bar_fraction(const RunFigures& figures, bool two_stages) {
    const auto share = [](const RunCounts& counts) {
        return std::clamp(static_cast<double>(counts.done) / counts.total, 0.0, 1.0);
    };
    const RunCounts& counts = figures.counts;
    if (!two_stages) {
        if (counts.total <= 0) return std::nullopt;
        return share(counts);
    }
    // A Drive import: its downloads are the first half, its uploads (which overlap them) the
    // second.
    const RunCounts& downloads = figures.downloads;
    if (downloads.total <= 0) return std::nullopt;
    const bool sending = figures.phase == RunPhase::Sending ||
                         figures.phase == RunPhase::Watching || figures.phase == RunPhase::Finished;
    const double uploads = sending && counts.total > 0 ? share(counts) : 0.0;
    return share(downloads) / 2 + uploads / 2;
}

}  // namespace lumora
