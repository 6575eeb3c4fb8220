/*
 * Sorts the files of each look into those to send now and those that must wait. A path moves from
 * pending to taken when it is handed out, and back when a later look differs from the one stored
 * with it, so it is never in both maps. Times are compared only with each other, so every look
 * must use the same clock.
 */
#include "core/watch/settled_files.h"

#include <algorithm>
#include <iterator>

namespace lumora {

void SettledFiles::mark_taken(const std::vector<std::filesystem::path>& paths) {
    for (const auto& path : paths) {
        taken_.insert_or_assign(path, std::nullopt);
        pending_.erase(path);
    }
}

bool SettledFiles::settling() const {
    return std::any_of(pending_.begin(), pending_.end(),
                       [](const auto& entry) { return !entry.second.incomplete; });
}

std::optional<std::filesystem::path> SettledFiles::incomplete() const {
    for (const auto& [path, pending] : pending_) {
        if (pending.incomplete) return path;
    }
    return std::nullopt;
}

bool SettledFiles::ready(const std::filesystem::path& path, Pending& pending, double now) const {
    const double unchanged_for = now - pending.unchanged_since;
    if (unchanged_for < settle_seconds_) return false;
    // With 2 s to settle and a 600 s limit, a file unchanged for 1 s waits, from 2 s on the check
    // decides at each look, and at 600 s it goes unchecked.
    if (!complete_ || unchanged_for >= incomplete_limit_seconds_) return true;
    pending.incomplete = !complete_(path);
    return !pending.incomplete;
}

SettledLook SettledFiles::take_settled(const TreeLook& look, double now,
                                       const std::set<std::filesystem::path>& finished) {
    // Forget what is gone, so that neither map outgrows the tree.
    std::erase_if(taken_, [&](const auto& entry) { return !look.contains(entry.first); });
    std::erase_if(pending_, [&](const auto& entry) { return !look.contains(entry.first); });

    SettledLook decided;
    for (const auto& [path, seen] : look) {
        if (auto taken = taken_.find(path); taken != taken_.end()) {
            std::optional<FileLook>& when_taken = taken->second;
            // A path from mark_taken has no stored look, so the first one that sees it becomes its
            // baseline.
            if (!when_taken) when_taken = seen;
            if (*when_taken == seen) continue;
            decided.changed.push_back(path);
            // No continue here: the changed file goes on as a new one and can be ready again in
            // this same look if its writer closed it.
            taken_.erase(taken);
        }
        // An empty file is a photo whose bytes have not arrived yet.
        if (seen.size == 0) continue;
        // Its writer is done with it: it is whole once its format's end is there.
        if (finished.contains(path) && (!whole_ || whole_(path))) {
            decided.ready.push_back(path);
            taken_.insert_or_assign(path, seen);
            pending_.erase(path);
            continue;
        }
        auto [entry, first_time] = pending_.try_emplace(path, Pending{seen, now});
        if (first_time) continue;
        Pending& pending = entry->second;
        if (!(pending.look == seen)) {
            // Any difference restarts the wait and clears the incomplete flag.
            pending = Pending{seen, now};
            continue;
        }
        if (ready(path, pending, now)) {
            decided.ready.push_back(path);
            taken_.insert_or_assign(path, seen);
            pending_.erase(entry);
        }
    }
    return decided;
}

}  // namespace lumora
