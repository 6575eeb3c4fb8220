#include "core/upload/list_check.h"

#include <unordered_map>
#include <unordered_set>

#include "core/net/service.h"

namespace lumora {
namespace {

// Which photos the list shows under one spelling. A photo the list does not hold exactly counts
// only when no other photo of the run folds to its key: folding must not pass one photo off as
// another that differs from it only in what the spelling drops.
std::vector<bool> shown_under(const std::vector<SentPhoto>& sent,
                              const std::set<std::string>& listed, const ListSpelling& spelling) {
    std::unordered_set<std::string> keys;
    keys.reserve(listed.size());
    for (const std::string& name : listed) keys.insert(spelt_key(name, spelling));
    std::unordered_map<std::string, int> photos_of_key;
    std::vector<std::string> photo_keys;
    photo_keys.reserve(sent.size());
    for (const SentPhoto& photo : sent) {
        photo_keys.push_back(spelt_key(wire_name(photo.name), spelling));
        ++photos_of_key[photo_keys.back()];
    }
    std::vector<bool> shown;
    shown.reserve(sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const bool exact = is_uploaded_name(listed, sent[i].name);
        const bool folded = photos_of_key[photo_keys[i]] == 1 && keys.count(photo_keys[i]) != 0;
        shown.push_back(exact || folded);
    }
    return shown;
}

std::size_t count_answered(const std::vector<SentPhoto>& sent, const std::vector<bool>& shown) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < sent.size(); ++i) count += sent[i].answered && shown[i] ? 1 : 0;
    return count;
}

}  // namespace

ListReading read_list(const std::vector<SentPhoto>& sent,
                      const std::optional<std::set<std::string>>& listed) {
    ListReading reading;
    reading.photos.assign(sent.size(), ListReading::Photo::Lagging);
    if (!listed || listed->empty() || sent.empty()) return reading;

    // The spelling that shows the most answered photos, the least folding first.
    std::size_t best_count = 0;
    for (int number = 0; number < LIST_SPELLINGS; ++number) {
        const ListSpelling spelling = list_spelling(number);
        const std::size_t count = count_answered(sent, shown_under(sent, *listed, spelling));
        if (count > best_count) {
            best_count = count;
            reading.spelling = spelling;
        }
    }
    const std::vector<bool> shown = shown_under(sent, *listed, reading.spelling);
    // A photo is missing when the list shows a photo accepted after it: the list has followed
    // the stores at least that far.
    bool later_shown = false;
    for (std::size_t i = sent.size(); i-- > 0;) {
        if (shown[i]) {
            reading.photos[i] = ListReading::Photo::Listed;
            later_shown = true;
        } else if (later_shown) {
            reading.photos[i] = ListReading::Photo::Missing;
        }
    }
    reading.conclusive = later_shown;
    return reading;
}

ListReading read_list(const std::vector<std::string>& stores,
                      const std::optional<std::set<std::string>>& listed) {
    std::vector<SentPhoto> sent;
    sent.reserve(stores.size());
    for (const std::string& name : stores) sent.push_back({name, true});
    return read_list(sent, listed);
}

}  // namespace lumora
