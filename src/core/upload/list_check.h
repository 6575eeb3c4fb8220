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

// One photo the run sent, by the name it went under.
struct SentPhoto {
    std::string name;
    // The service answered that it stored it. A photo whose answer was lost is looked for, but
    // the list's spelling is learnt only from the answered ones: an unanswered photo may be
    // missing, and folding that finds it in another photo's name would pass it off as stored.
    bool answered = true;
};

// Reads the list (none: null) against the photos the run sent, in the order the service accepted
// them (an unanswered photo where its body went out). A name counts as shown under its wire name
// (as the body carries it) or as it is.
ListReading read_list(const std::vector<SentPhoto>& sent,
                      const std::optional<std::set<std::string>>& listed);

// The same for photos the service answered as stored, by name.
ListReading read_list(const std::vector<std::string>& stores,
                      const std::optional<std::set<std::string>>& listed);

}  // namespace lumora
