#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/callbacks.h"

namespace lumora {

// How many run logs the log folder keeps; the oldest go when a run starts.
inline constexpr std::size_t RUN_LOGS_KEPT = 30;

// One run's record on disk (an upload, a retry, a Drive import, a watch, a compression): its
// lines as they come and its closing report, so that what was sent and what failed can still be
// read after the window was closed or the computer stopped. Each line reaches the file at once.
// Names are written as they are; control characters are escaped, so that nothing in a name can
// start a line of its own. Any thread may write.
class RunLog {
  public:
    // A new file in `folder` (made when missing) named by the moment and this process,
    // "run-YYYYMMDD-HHMMSS-<pid>.log" ("_002", "_003", … before ".log" when taken); then only the
    // newest RUN_LOGS_KEPT run logs of the folder are kept. Throws Failure when the file cannot be
    // made.
    explicit RunLog(const std::filesystem::path& folder, WallClockFn clock = {});

    const std::filesystem::path& file() const { return file_; }

    // One line, after the time of day.
    void line(std::string_view text);
    // The closing report, after an empty line: each element one line.
    void report(const std::vector<std::string>& lines);

  private:
    void write(const std::string& text);

    WallClockFn clock_;
    std::filesystem::path file_;
    std::ofstream out_;
    std::mutex mutex_;
};

// "logs" in the per-user data folder.
std::filesystem::path default_run_log_folder();

// Removes the run logs of `folder` beyond the newest `keep` (the names sort by their time);
// other files are left alone. A file that cannot be removed stays.
void prune_run_logs(const std::filesystem::path& folder, std::size_t keep);

}  // namespace lumora
