#pragma once

#include <string>

#include "core/upload/run_tally.h"

namespace lumora {

class RunReporter;

// A run's counts as it tells them: each change to the tally goes to the reporter's figures, and
// each photo's end gets its line.
class RunCounter {
  public:
    explicit RunCounter(RunReporter& reporter) : reporter_(reporter) {}

    void hand_over(long long photos);
    // Photos that leave the run without a line of their own (their source has said why).
    void take_back(long long photos);
    void skip(long long photos);
    // A photo ended, uploaded or failed with `error`.
    void ended(const std::string& name, bool ok, const std::string& error);
    // A photo its source refused itself.
    void refused(const std::string& name, const std::string& error);
    // A photo counted uploaded that turned out not to be stored.
    void recount_as_failed(const std::string& name, const std::string& error);
    // A photo removed during the run: it leaves the run with a line.
    void removed(const std::string& name);

    const RunTally& tally() const { return tally_; }

  private:
    void show();

    RunReporter& reporter_;
    RunTally tally_;
};

}  // namespace lumora
