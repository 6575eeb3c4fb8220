#pragma once

#include "core/common/run_progress.h"
#include "core/upload/plan_handover.h"

namespace lumora {

class RunReporter;

// What a run's hand-overs say on its reporter: the lines that open a run ("Checking…", the skip
// count, the banner, "Starting…") with the first hand-over only, and each photo's own lines.
class HandoverLines {
  public:
    // `configured_workers`: UPLOAD_WORKERS as set, told once when it is capped.
    HandoverLines(RunReporter& reporter, const SizeLimit& quality, long long configured_workers)
        : reporter_(reporter), quality_(quality), configured_workers_(configured_workers) {}

    // A hand-over of no photo.
    void no_photos();
    // The names on the service are asked now.
    void checking();
    // The photos' lines (refused, renamed), in order.
    void photo_lines(Handover& handover);
    // The lines before the photos go; false (after "nothing new") when the hand-over has
    // nothing to send or refuse.
    bool opening(const Handover& handover, int workers);
    // Whether a hand-over has said the opening lines (every later one is a run's follow-up).
    bool opened() const { return said_opening_; }

  private:
    void report(ProgressEvent event);

    RunReporter& reporter_;
    const SizeLimit& quality_;
    long long configured_workers_;
    bool said_opening_ = false;
};

}  // namespace lumora
