/*
 * Keeps a run's totals by plain arithmetic with no lock of its own: a photo's end raises done
 * together with its own counter, and fill copies the result out.
 */
#include "core/upload/run_tally.h"

namespace lumora {

void RunTally::hand_over(long long photos) {
    counts_.total += photos;
}

void RunTally::take_back(long long photos) {
    counts_.total -= photos;
}

void RunTally::skip(long long photos) {
    counts_.skipped += photos;
    counts_.done += photos;
}

void RunTally::uploaded() {
    ++counts_.uploaded;
    ++counts_.done;
}

void RunTally::failed(const std::string& name, const std::string& error) {
    ++counts_.failed;
    ++counts_.done;
    failures_.push_back(UploadFailure{name, error.empty() ? "Failed" : error});
}

void RunTally::refused(const std::string& name, const std::string& error) {
    // Total goes up before the failure raises done, so 5 of 5 becomes 6 of 6.
    hand_over(1);
    failed(name, error);
}

void RunTally::recount_as_failed(const std::string& name, const std::string& error) {
    // The photo is already in done, so it only changes sides: 4 uploaded and 1 failed become 3 and
    // 2.
    --counts_.uploaded;
    ++counts_.failed;
    failures_.push_back(UploadFailure{name, error});
}

void RunTally::fill(UploadSummary& summary) const {
    summary.total_files = counts_.total;
    summary.uploaded = counts_.uploaded;
    summary.failed = counts_.failed;
    summary.skipped = counts_.skipped;
    summary.failures = failures_;
}

}  // namespace lumora
