/*
 * Passes a run's tally on to its reporter. Each change goes to the tally first, then show() hands
 * over the new counts, and only then is a photo's line reported, because the reporter stamps its
 * current figures on the record.
 */
#include "core/upload/run_counter.h"

#include <utility>

#include "core/upload/run_reporter.h"

namespace lumora {

void RunCounter::show() {
    reporter_.set_counts(tally_.counts());
}

void RunCounter::hand_over(long long photos) {
    tally_.hand_over(photos);
    show();
}

void RunCounter::take_back(long long photos) {
    tally_.take_back(photos);
    show();
}

void RunCounter::skip(long long photos) {
    tally_.skip(photos);
    show();
}

void RunCounter::ended(const std::string& name, bool ok, const std::string& error) {
    ProgressEvent event = progress::FileUploaded{name};
    if (ok) {
        tally_.uploaded();
    } else {
        tally_.failed(name, error);
        event = progress::FileFailed{name, error};
    }
    show();
    reporter_.report(std::move(event));
}

// A refused photo was not handed over before, so it joins the run first and ended() then counts it
// as failed.
void RunCounter::refused(const std::string& name, const std::string& error) {
    tally_.hand_over(1);
    ended(name, false, error);
}

void RunCounter::recount_as_failed(const std::string& name, const std::string& error) {
    tally_.recount_as_failed(name, error);
    show();
    reporter_.report(progress::FileFailed{name, error});
}

void RunCounter::removed(const std::string& name) {
    take_back(1);
    reporter_.report(progress::RemovedBeforeSent{name});
}

}  // namespace lumora
