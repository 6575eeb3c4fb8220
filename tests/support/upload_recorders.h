#pragma once

// Thread-safe recorders for the seams of an upload run: progress lines and back-off waits.

#include <mutex>
#include <string>
#include <vector>

#include "core/common/callbacks.h"

namespace lumora::testing {

class LineRecorder {
  public:
    ProgressFn callback() {
        return [this](const std::string& line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        };
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // The lines that start with `prefix`, in order.
    std::vector<std::string> starting_with(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& line : lines()) {
            if (line.rfind(prefix, 0) == 0) out.push_back(line);
        }
        return out;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Records the waits instead of sleeping through them.
class SleepRecorder {
  public:
    SleepFn callback() {
        return [this](double seconds) {
            std::lock_guard lock(mutex_);
            waits_.push_back(seconds);
        };
    }
    std::vector<double> waits() const {
        std::lock_guard lock(mutex_);
        return waits_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<double> waits_;
};

}  // namespace lumora::testing
