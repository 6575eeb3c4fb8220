#include "core/upload/run_log.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "core/common/errors.h"
#include "core/common/local_time.h"
#include "core/common/path_text.h"
#include "core/common/stale_leftovers.h"
#include "core/common/utf8_text.h"
#include "core/startup/paths.h"

namespace lumora {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view RUN_LOG_PREFIX = "run-";
constexpr std::string_view RUN_LOG_SUFFIX = ".log";
// A bound on the search for a free name, which only runs started in the same second share.
constexpr int LAST_COUNTER = 999;

bool is_run_log_name(const std::string& name) {
    // Asks for more than prefix and suffix together, so a bare "run-.log" does not count as a run
    // log.
    return name.size() > RUN_LOG_PREFIX.size() + RUN_LOG_SUFFIX.size() &&
           name.starts_with(RUN_LOG_PREFIX) && name.ends_with(RUN_LOG_SUFFIX);
}

bool exists_at(const fs::path& path) {
    std::error_code error;
    // Does not follow links, so a dangling link counts as taken. So does a path whose status
    // cannot be read.
    return fs::symlink_status(path, error).type() != fs::file_type::not_found;
}

// "<stem>.log", or "<stem>_002.log", "_003", … when taken: later runs of the same second sort
// after the earlier ones.
fs::path free_name(const fs::path& folder, const std::string& stem) {
    fs::path candidate = folder / path_from_text(stem + std::string(RUN_LOG_SUFFIX));
    for (int counter = 2; exists_at(candidate); ++counter) {
        if (counter > LAST_COUNTER) {
            throw Failure("No free name for a run log in " + path_shown(folder));
        }
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "_%03d", counter);
        candidate = folder / path_from_text(stem + suffix + std::string(RUN_LOG_SUFFIX));
    }
    return candidate;
}

// A run log tells what was sent where, for whom: like the ledger, for its owner's eyes only.
void keep_to_owner(const fs::path& path, fs::perms perms) {
#ifndef _WIN32
    std::error_code ignored;  // a folder of someone else's stays as it is; the log still works
    fs::permissions(path, perms, fs::perm_options::replace, ignored);
#else
    (void)path;
    (void)perms;
#endif
}

// Made empty with owner-only bits before anything is written to it (a stream would make it
// readable by everyone); a name taken meanwhile is left for the stream to fail on.
void create_owner_only(const fs::path& file) {
#ifndef _WIN32
    const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor >= 0) ::close(descriptor);
#else
    (void)file;
#endif
}

}  // namespace

RunLog::RunLog(const fs::path& folder, WallClockFn clock)
    : clock_(clock ? std::move(clock) : WallClockFn(std::chrono::system_clock::now)) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        throw Failure("Cannot make the log folder " + path_shown(folder) + ": " + error.message());
    }
    const std::string stem = std::string(RUN_LOG_PREFIX) +
                             local_time_text(clock_(), "%Y%m%d-%H%M%S") + "-" +
                             std::to_string(own_process_id());
    keep_to_owner(folder, fs::perms::owner_all);
    file_ = free_name(folder, stem);
    create_owner_only(file_);
    out_.open(file_, std::ios::binary | std::ios::out | std::ios::trunc);
    if (!out_) throw Failure("Cannot write the run log " + path_shown(file_));
    prune_run_logs(folder, RUN_LOGS_KEPT);
}

void RunLog::line(std::string_view text) {
    write(local_time_text(clock_(), "%H:%M:%S") + "  " + visible_text(text));
}

void RunLog::report(const std::vector<std::string>& lines) {
    // Built whole and written under one lock, so lines from other threads cannot land inside the
    // report.
    std::string block = "\n";
    for (const std::string& text : lines) block += visible_text(text) + "\n";
    const std::lock_guard lock(mutex_);
    out_ << block;
    out_.flush();
}

void RunLog::write(const std::string& text) {
    const std::lock_guard lock(mutex_);
    out_ << text << '\n';
    // A run that ends with the computer keeps every line written so far.
    out_.flush();
}

fs::path default_run_log_folder() {
    return get_data_dir() / "logs";
}

void prune_run_logs(const fs::path& folder, std::size_t keep) {
    std::vector<fs::path> logs;
    std::error_code error;
    // An unreadable folder ends the loop without throwing; pruning then works with what was found.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code kind_error;
        if (it->is_regular_file(kind_error) && is_run_log_name(path_shown(it->path().filename()))) {
            logs.push_back(it->path());
        }
    }
    if (logs.size() <= keep) return;
    std::sort(logs.begin(), logs.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
    // Removes from the oldest on: with 12 logs and keep at 10, indexes 0 and 1 go. A file that
    // cannot be removed is passed over.
    for (std::size_t i = 0; i + keep < logs.size(); ++i) fs::remove(logs[i], error);
}

}  // namespace lumora
