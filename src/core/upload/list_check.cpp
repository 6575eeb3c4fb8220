#include "core/upload/list_check.h"

#include <unordered_map>
#include <unordered_set>

#include "core/net/service.h"

namespace lumora {
namespace {

// Which stores the list shows under one spelling. A store the list does not hold exactly counts
// only when no other store of the run folds to its key: folding must not pass one photo off as
// another that differs from it only in what the spelling drops.
std::vector<bool> shown_under(const std::vector<std::string>& stores,
                              const std::set<std::string>& listed, const ListSpelling& spelling) {
    std::unordered_set<std::string> keys;
    keys.reserve(listed.size());
    for (const std::string& name : listed) keys.insert(spelt_key(name, spelling));
    std::unordered_map<std::string, int> stores_of_key;
    std::vector<std::string> store_keys;
    store_keys.reserve(stores.size());
    for (const std::string& store : stores) {
        store_keys.push_back(spelt_key(wire_name(store), spelling));
        ++stores_of_key[store_keys.back()];
    }
    std::vector<bool> shown;
    shown.reserve(stores.size());
    for (std::size_t i = 0; i < stores.size(); ++i) {
        const bool exact = is_uploaded_name(listed, stores[i]);
        const bool folded = stores_of_key[store_keys[i]] == 1 && keys.count(store_keys[i]) != 0;
        shown.push_back(exact || folded);
    }
    return shown;
}

std::size_t count_shown(const std::vector<bool>& shown) {
    std::size_t count = 0;
    for (const bool one : shown) count += one ? 1 : 0;
    return count;
}

}  // namespace

ListReading read_list(const std::vector<std::string>& stores,
                      const std::optional<std::set<std::string>>& listed) {
    ListReading reading;
    reading.photos.assign(stores.size(), ListReading::Photo::Lagging);
    if (!listed || listed->empty() || stores.empty()) return reading;

    std::vector<bool> best;
    std::size_t best_count = 0;
    for (int number = 0; number < LIST_SPELLINGS; ++number) {
        const ListSpelling spelling = list_spelling(number);
        std::vector<bool> shown = shown_under(stores, *listed, spelling);
        const std::size_t count = count_shown(shown);
        if (count > best_count) {
            best_count = count;
            best = std::move(shown);
            reading.spelling = spelling;
        }
        if (best_count == stores.size()) break;
    }
    if (best_count == 0) return reading;
    reading.conclusive = true;
    // A photo is missing when the list shows a store accepted after it: the list has followed
    // the stores at least that far.
    bool later_shown = false;
    for (std::size_t i = stores.size(); i-- > 0;) {
        if (best[i]) {
            reading.photos[i] = ListReading::Photo::Listed;
            later_shown = true;
        } else if (later_shown) {
            reading.photos[i] = ListReading::Photo::Missing;
        }
    }
    return reading;
}

}  // namespace lumora
