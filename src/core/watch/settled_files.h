#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace lumora {

// What one look at a file saw. A file still being written changes one or the other.
struct FileLook {
    std::uintmax_t size = 0;
    std::filesystem::file_time_type modified;
    bool operator==(const FileLook&) const = default;
};

// One look at a watched tree: every image file with what was seen of it.
using TreeLook = std::map<std::filesystem::path, FileLook>;

// What one look decided.
struct SettledLook {
    std::vector<std::filesystem::path> ready;  // to send now, in path order; counted as taken
    // Taken before and changed since: each waits to settle again, like a new file.
    std::vector<std::filesystem::path> changed;
};

// How long a settled photo that is still incomplete waits for its missing bytes before it is
// handed out all the same (and reported incomplete by its batch).
inline constexpr double INCOMPLETE_PHOTO_LIMIT_SECONDS = 600;

// Decides which files of a watched tree are ready to send. A file is ready once its writer
// closed it and, when a completeness check is given, the check passes; or once two looks at
// least `settle_seconds` apart saw the same size and modification time and the check passes: a
// photo still being copied or written by a tethered camera, even one whose writer pauses for longer
// than the settle time, is never taken half. A settled file that stays incomplete and unchanged for
// `incomplete_limit_seconds` is taken anyway. Each path is handed out once; a file that changes
// after it was taken is reported and waits to settle again. An empty file waits for its bytes.
// Memory follows the tree: paths that disappear are forgotten.
class SettledFiles {
  public:
    using CompleteFn = std::function<bool(const std::filesystem::path&)>;

    // `whole` decides for a file its writer closed (default: `complete`): stricter where
    // `complete` lets a file that is no photo at all through (for its batch to report), since a
    // file made at its full size and written later is no photo at its first close.
    explicit SettledFiles(double settle_seconds, CompleteFn complete = {},
                          double incomplete_limit_seconds = INCOMPLETE_PHOTO_LIMIT_SECONDS,
                          CompleteFn whole = {})
        : settle_seconds_(settle_seconds),
          incomplete_limit_seconds_(incomplete_limit_seconds),
          complete_(std::move(complete)),
          whole_(whole ? std::move(whole) : complete_) {}

    // Paths already dealt with (the files of the run that came before the watch).
    void mark_taken(const std::vector<std::filesystem::path>& paths);

    // Feeds one look taken at `now` (seconds on any steady clock). The `finished` files are those
    // the file system said were closed by their writer (or moved in whole) since the last look:
    // each is ready at once when it is complete, without waiting to settle.
    SettledLook take_settled(const TreeLook& look, double now,
                             const std::set<std::filesystem::path>& finished = {});

    // How long a file must stay unchanged, from the next look on.
    void set_settle_seconds(double seconds) { settle_seconds_ = seconds; }

    // Files seen but not yet ready.
    std::size_t waiting() const { return pending_.size(); }
    // Whether a file is still changing or settling (not only waiting, whole-looking but
    // incomplete, for its missing bytes).
    bool settling() const;

    // The first file that has stopped changing but is not complete yet.
    std::optional<std::filesystem::path> incomplete() const;

  private:
    struct Pending {
        FileLook look;
        double unchanged_since;
        bool incomplete = false;  // settled, but the completeness check said no
    };
    bool ready(const std::filesystem::path& path, Pending& pending, double now) const;

    double settle_seconds_;
    double incomplete_limit_seconds_;
    CompleteFn complete_;
    CompleteFn whole_;
    std::map<std::filesystem::path, Pending> pending_;
    // What each taken file looked like when taken (none yet for an earlier run's file).
    std::map<std::filesystem::path, std::optional<FileLook>> taken_;
};

}  // namespace lumora
