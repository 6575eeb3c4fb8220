#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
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

// Decides which files of a watched tree are ready to send. A file is ready once two looks at
// least `settle_seconds` apart saw the same size and modification time, so a photo still being
// copied or written by a tethered camera is never taken half. Each path is handed out once; a
// file that changes after it was taken is not taken again (the service knows it by name).
// An empty file waits for its bytes. Memory follows the tree: paths that disappear are forgotten.
class SettledFiles {
  public:
    explicit SettledFiles(double settle_seconds) : settle_seconds_(settle_seconds) {}

    // Paths already dealt with (the files of the run that came before the watch).
    void mark_taken(const std::vector<std::filesystem::path>& paths);

    // Feeds one look taken at `now` (seconds on any steady clock); answers the paths that are
    // ready from this look on, in path order, and counts them as taken.
    std::vector<std::filesystem::path> take_settled(const TreeLook& look, double now);

    // Files seen but not yet ready.
    std::size_t waiting() const { return pending_.size(); }

  private:
    struct Pending {
        FileLook look;
        double unchanged_since;
    };

    double settle_seconds_;
    std::map<std::filesystem::path, Pending> pending_;
    std::set<std::filesystem::path> taken_;
};

}  // namespace lumora
