#include "core/watch/settled_files.h"

#include <algorithm>
#include <iterator>

namespace lumora {

void SettledFiles::mark_taken(const std::vector<std::filesystem::path>& paths) {
    for (const auto& path : paths) {
        taken_.insert(path);
        pending_.erase(path);
    }
}

std::vector<std::filesystem::path> SettledFiles::take_settled(const TreeLook& look, double now) {
    // Forget what is gone, so that neither set outgrows the tree.
    std::erase_if(taken_, [&](const auto& path) { return !look.contains(path); });
    std::erase_if(pending_, [&](const auto& entry) { return !look.contains(entry.first); });

    std::vector<std::filesystem::path> ready;
    for (const auto& [path, seen] : look) {
        // An empty file is a photo whose bytes have not arrived yet.
        if (taken_.contains(path) || seen.size == 0) continue;
        auto [entry, first_time] = pending_.try_emplace(path, Pending{seen, now});
        if (first_time) continue;
        Pending& pending = entry->second;
        if (!(pending.look == seen)) {
            pending = Pending{seen, now};
            continue;
        }
        if (now - pending.unchanged_since >= settle_seconds_) {
            ready.push_back(path);
            taken_.insert(path);
            pending_.erase(entry);
        }
    }
    return ready;
}

}  // namespace lumora
