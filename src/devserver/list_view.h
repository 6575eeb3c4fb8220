#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace lumora::devserver {

// How the service's list (the uploaded-filenames answer, and the validation answer's
// uploaded_filenames) shows the stored photos. A real service's list can come from
// an index that lags behind the stores, fold names its own way, or show nothing at all; this
// plays those behaviours, set with /__control/list:
//   {"lag_seconds": 5}        a photo shows only this long after it was stored
//   {"empty": true}           the list never shows a photo
//   {"null": true}            the list is null
//   {"spelling": "lower"}     names in lower case ("upper" in upper case)
//   {"prefix": "uploads/"}    names with this folder in front
// Members combine; {} lists every stored photo at once under its own name.
class ListView {
  public:
    using Clock = std::chrono::steady_clock;

    // Fails with std::invalid_argument naming the problem.
    void set(const nlohmann::json& settings);

    // The answer's "filenames" for the stored names, each with when it was stored (none: before
    // this service started, which shows at once).
    nlohmann::json list(
        const std::vector<std::pair<std::string, std::optional<Clock::time_point>>>& stored) const;

  private:
    mutable std::mutex mutex_;
    double lag_seconds_ = 0;
    bool empty_ = false;
    bool null_ = false;
    std::string spelling_;
    std::string prefix_;
};

}  // namespace lumora::devserver
