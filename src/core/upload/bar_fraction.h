#pragma once

#include <optional>

#include "core/common/run_progress.h"

namespace lumora {

// How far a run has come, from 0 to 1, for a bar that fills once. Skipped photos count as done.
// A Drive import downloads and then uploads: each stage fills one half of the bar. Absent when
// the record tells nothing new about it (a Drive import's checks, a count not known yet).
std::optional<double> bar_fraction(const RunFigures& figures, bool two_stages);

}  // namespace lumora
