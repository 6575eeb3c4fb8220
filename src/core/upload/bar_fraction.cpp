#include "core/upload/bar_fraction.h"

#include <algorithm>

namespace lumora {

std::optional<double> bar_fraction(const ProgressRecord& record, bool two_stages) {
    const RunCounts& counts = record.counts;
    if (counts.total <= 0) return std::nullopt;
    const double stage = std::clamp(static_cast<double>(counts.done) / counts.total, 0.0, 1.0);
    if (!two_stages) return stage;
    switch (record.phase) {
        case RunPhase::Checking:
            return std::nullopt;
        case RunPhase::Downloading:
            return stage / 2;
        case RunPhase::Sending:
        case RunPhase::Watching:
        case RunPhase::Finished:
            return 0.5 + stage / 2;
    }
    return std::nullopt;
}

}  // namespace lumora
