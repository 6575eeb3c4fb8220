#pragma once

#include <string>
#include <vector>

#include "core/common/run_progress.h"
#include "core/upload/summary.h"

namespace lumora {

// A run's counts as its photos end. Every photo that ended is uploaded, skipped or failed
// (done = uploaded + skipped + failed at every step), so once none is under way the counts add
// up: total = uploaded + skipped + failed. Each failed photo has one failure with its reason.
class RunTally {
  public:
    // Photos handed to the run, not ended yet.
    void hand_over(long long photos);
    // Photos handed over that leave the run uncounted (their hand-over could not start, or a
    // photo was removed before it went).
    void take_back(long long photos);
    void skip(long long photos);
    void uploaded();
    // `error` empty: "Failed".
    void failed(const std::string& name, const std::string& error);
    // A photo the source refused itself: handed over and failed at once.
    void refused(const std::string& name, const std::string& error);
    // A photo counted uploaded that turned out not to be stored.
    void recount_as_failed(const std::string& name, const std::string& error);

    const RunCounts& counts() const { return counts_; }
    const std::vector<UploadFailure>& failures() const { return failures_; }
    // Whether every photo handed over has ended.
    bool all_ended() const { return counts_.done == counts_.total; }
    // The counts and failures into the run's summary.
    void fill(UploadSummary& summary) const;

  private:
    RunCounts counts_;
    std::vector<UploadFailure> failures_;
};

}  // namespace lumora
