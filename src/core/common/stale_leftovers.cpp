/*
 * Finds entries named after a process id and removes those whose process is gone. The clean-up
 * walks the folder, reads an id from each name and asks the system whether that process runs.
 * Doubt counts as running or as no match, so the entry stays. File system errors are not reported:
 * they cost at most the entry or the rest of that folder's listing, and the walk goes on.
 */
#include "core/common/stale_leftovers.h"

#include <cerrno>
#include <charconv>
#include <limits>
#include <system_error>
#include <vector>

#include "core/common/path_text.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace lumora {
namespace fs = std::filesystem;

bool process_running(long long process_id) {
    if (process_id <= 0) return true;  // no such id: never taken for gone
#if defined(_WIN32)
    HANDLE process =
        ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(process_id));
    // Only this error means that no such process exists; others, such as access denied, leave it
    // counted as running.
    if (process == nullptr) return ::GetLastError() != ERROR_INVALID_PARAMETER;
    DWORD exit_code = 0;
    // An ended process can still be opened while someone holds a handle to it, so its exit code
    // decides.
    const bool running =
        ::GetExitCodeProcess(process, &exit_code) == 0 || exit_code == STILL_ACTIVE;
    ::CloseHandle(process);
    return running;
#else
    // An id too large for pid_t would become another number in the cast below.
    if (process_id > std::numeric_limits<pid_t>::max()) return true;
    // Signal 0 sends nothing and only checks that the process exists.
    if (::kill(static_cast<pid_t>(process_id), 0) == 0) return true;
    return errno != ESRCH;  // EPERM: it runs, as another user
#endif
}

long long own_process_id() {
#if defined(_WIN32)
    return static_cast<long long>(::GetCurrentProcessId());
#else
    return static_cast<long long>(::getpid());
#endif
}

std::optional<long long> leftover_owner(std::string_view name, std::string_view prefix,
                                        std::string_view suffix) {
    if (!name.starts_with(prefix) || !name.ends_with(suffix)) return std::nullopt;
    // Prefix and suffix may overlap in a short name: "ab" starts with "ab" and also ends with "b".
    if (name.size() < prefix.size() + suffix.size()) return std::nullopt;
    const std::string_view rest = name.substr(prefix.size(), name.size() - prefix.size());
    long long id = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), id);
    if (error != std::errc() || end == rest.data()) return std::nullopt;
    const std::string_view after = rest.substr(static_cast<std::size_t>(end - rest.data()));
    // With suffix ".tmp", a rest of "12.tmp" or "12-x.tmp" gives 12, but "12x.tmp" gives none.
    if (!after.starts_with('-') && after != suffix) return std::nullopt;
    return id;
}

std::size_t remove_stale_leftovers(const fs::path& folder, std::string_view prefix,
                                   std::string_view suffix, bool whole_tree) {
    std::size_t removed = 0;
    std::vector<fs::path> pending = {folder};
    while (!pending.empty()) {
        const fs::path current = std::move(pending.back());
        pending.pop_back();
        std::error_code error;
        fs::directory_iterator entries(current, error);
        for (auto end = fs::directory_iterator(); !error && entries != end;
             entries.increment(error)) {
            const fs::path& path = entries->path();
            std::error_code kind_error;
            const bool folder_entry =
                entries->is_directory(kind_error) && !entries->is_symlink(kind_error);
            const std::optional<long long> owner =
                leftover_owner(path_shown(path.filename()), prefix, suffix);
            if (owner && *owner != own_process_id() && !process_running(*owner)) {
                std::error_code remove_error;
                // On error remove_all returns the largest count, not 0, so the error is checked as
                // well.
                if (fs::remove_all(path, remove_error) > 0 && !remove_error) ++removed;
            } else if (folder_entry && whole_tree) {
                // Links are not queued, so a link back to a parent folder cannot make the walk go
                // round.
                pending.push_back(path);
            }
        }
    }
    return removed;
}

std::string leftovers_removed_line(std::size_t count) {
    return "Removed " + std::to_string(count) +
           " leftover(s) of an earlier run that was stopped before it could tidy up.";
}

}  // namespace lumora
