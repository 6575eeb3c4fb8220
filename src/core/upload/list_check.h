#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/upload/list_spelling.h"

namespace lumora {

// What one answer of the service's list says about the photos a run stored. The list is
// evidence, not an echo: it may lag behind the stores, spell names its own way or show nothing.
// It is trusted only as far as it shows the run's own stores.
struct ListReading {
    enum class Photo {
        Listed,   // the list shows it
        Missing,  // not shown while a photo the service accepted after it is: not stored
        Lagging,  // not shown, and nothing accepted after it is either: the list may not be there
    };
    // The list shows none of the run's stores (it is empty, null, stale, or follows no store):
    // nothing can be told from it, and every photo reads Lagging.
    bool conclusive = false;
    // The spelling that shows the most of the run's stores (the least folding of those).
    ListSpelling spelling;
    std::vector<Photo> photos;  // one for each store, in the order given
};

// Reads the list (none: null) against the names the run's photos were stored under, in the order
// the service accepted them. A name counts as shown under its wire name (as the body carries it)
// or as it is.
ListReading read_list(const std::vector<std::string>& stores,
                      const std::optional<std::set<std::string>>& listed);

}  // namespace lumora
