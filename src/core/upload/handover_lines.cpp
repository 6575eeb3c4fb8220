/*
 * Turns the outcome of each hand-over into progress events. Lines that open a run pass through
 * report, which drops them once said_opening_ is set; no_photos and opening set it, checking does
 * not. Lines about single photos go straight to the reporter, so follow-up hand-overs still say
 * them.
 */
#include "core/upload/handover_lines.h"

#include <utility>

#include "core/upload/run_reporter.h"
#include "core/upload/upload_run.h"

namespace lumora {
namespace {

// Lines that open a run: said with the first hand-over only.
bool opens_a_run(const ProgressEvent& event) {
    namespace p = progress;
    return is_event<p::NoImages>(event) || is_event<p::CheckingUploaded>(event) ||
           is_event<p::SkippingUploaded>(event) || is_event<p::NothingNew>(event) ||
           is_event<p::ScalingBanner>(event) || is_event<p::Starting>(event);
}

ProgressEvent photo_event(HandoverLine line) {
    switch (line.kind) {
        case HandoverLine::Kind::NameCollision:
            return progress::NameCollision{std::move(line.file), std::move(line.other)};
        case HandoverLine::Kind::NameTaken:
            return progress::NameTaken{std::move(line.file), std::move(line.other)};
        case HandoverLine::Kind::Renamed:
            return progress::Renamed{std::move(line.file), std::move(line.other),
                                     std::move(line.reason)};
    }
    // Reached only if kind holds a value outside the enumerators, since each case returns.
    return progress::Notice{};
}

}  // namespace

void HandoverLines::report(ProgressEvent event) {
    if (said_opening_ && opens_a_run(event)) return;
    reporter_.report(std::move(event));
}

void HandoverLines::no_photos() {
    report(progress::NoImages{});
    said_opening_ = true;
}

void HandoverLines::checking() {
    report(progress::CheckingUploaded{});
}

void HandoverLines::photo_lines(Handover& handover) {
    // The texts are moved out, so handover.lines must not be read for them afterwards.
    for (HandoverLine& line : handover.lines) reporter_.report(photo_event(std::move(line)));
}

bool HandoverLines::opening(const Handover& handover, int workers) {
    const auto remaining = static_cast<long long>(handover.to_send.size());
    if (handover.skipped != 0) {
        report(progress::SkippingUploaded{remaining});
    }
    // With nothing to send but 2 photos refused, this is passed over and the result is true.
    if (handover.to_send.empty() && handover.refused.empty()) {
        report(progress::NothingNew{});
        said_opening_ = true;
        return false;
    }
    // WorkersCapped is not among the events opens_a_run knows, so report would repeat it; the flag
    // is tested here instead.
    if (!said_opening_ && configured_workers_ > MAX_UPLOAD_WORKERS) {
        reporter_.report(progress::WorkersCapped{configured_workers_, MAX_UPLOAD_WORKERS});
    }
    if (remaining != 0) {
        report(progress::ScalingBanner{quality_, remaining});
        report(progress::Starting{remaining, workers});
    }
    // Set last, because report would otherwise drop this hand-over's own banner and start line.
    said_opening_ = true;
    return true;
}

}  // namespace lumora
