// The service's list read against a run's stores: what it confirms, what it shows missing, and
// what it cannot tell yet.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/upload/list_check.h"

namespace lumora {
namespace {

using Photo = ListReading::Photo;
constexpr Photo L = Photo::Listed;
constexpr Photo M = Photo::Missing;
constexpr Photo W = Photo::Lagging;  // wait: the list may not be there yet

// Three stores in the order the service accepted them.
const std::vector<std::string> STORES = {"DSC_0001.JPG", "DSC_0002.JPG", "DSC_0003.JPG"};

struct Case {
    const char* label;
    std::vector<std::string> stores;
    std::optional<std::set<std::string>> listed;
    bool conclusive;
    std::vector<Photo> photos;
};

void expect_reading(const Case& c) {
    const ListReading reading = read_list(c.stores, c.listed);
    EXPECT_EQ(reading.conclusive, c.conclusive) << c.label;
    EXPECT_EQ(reading.photos, c.photos) << c.label;
}

TEST(ListCheck, ListThatShowsNoneOfTheRunsStoresTellsNothing) {
    const Case cases[] = {
        {"empty", STORES, std::set<std::string>{}, false, {W, W, W}},
        {"null", STORES, std::nullopt, false, {W, W, W}},
        {"only photos of earlier runs",
         STORES,
         std::set<std::string>{"IMG_0001.JPG", "IMG_0002.JPG"},
         false,
         {W, W, W}},
        {"a stale list, names close but none of the run's",
         STORES,
         std::set<std::string>{"DSC_0004.JPG", "DSC_000.JPG"},
         false,
         {W, W, W}},
    };
    for (const Case& c : cases) expect_reading(c);
}

TEST(ListCheck, NamesSpeltTheServicesWayAreFound) {
    const std::string nfc = "Caf\xC3\xA9 M\xC3\xBCller.jpg";    // é and ü precomposed
    const std::string nfd = "Cafe\xCC\x81 Mu\xCC\x88ller.jpg";  // e + ́ and u + ̈
    const Case cases[] = {
        {"exact", STORES, std::set<std::string>(STORES.begin(), STORES.end()), true, {L, L, L}},
        {"lower case",
         STORES,
         std::set<std::string>{"dsc_0001.jpg", "dsc_0002.jpg", "dsc_0003.jpg"},
         true,
         {L, L, L}},
        {"a folder in front",
         STORES,
         std::set<std::string>{"uploads/DSC_0001.JPG", "uploads/DSC_0002.JPG",
                               "uploads/DSC_0003.JPG"},
         true,
         {L, L, L}},
        {"a folder in front and lower case",
         STORES,
         std::set<std::string>{"uploads/dsc_0001.jpg", "uploads/dsc_0002.jpg",
                               "uploads/dsc_0003.jpg"},
         true,
         {L, L, L}},
        {"percent-encoded",
         {"My photo 1.jpg", "My photo 2.jpg"},
         std::set<std::string>{"My%20photo%201.jpg", "My%20photo%202.jpg"},
         true,
         {L, L}},
        {"NFD for NFC",
         {nfc, "DSC_0001.JPG"},
         std::set<std::string>{nfd, "DSC_0001.JPG"},
         true,
         {L, L}},
        {"NFC for NFD", {nfd}, std::set<std::string>{nfc}, true, {L}},
        // Spelt otherwise, one photo is still missing under every spelling.
        {"lower case, the first missing",
         STORES,
         std::set<std::string>{"dsc_0002.jpg", "dsc_0003.jpg"},
         true,
         {M, L, L}},
    };
    for (const Case& c : cases) expect_reading(c);
}

// A service that keeps letter case apart is not folded: two photos that differ in case only are
// each looked for under their own name.
TEST(ListCheck, NoMoreFoldingThanTheServiceDoes) {
    const ListReading reading =
        read_list({"a.jpg", "A.jpg", "b.jpg"}, std::set<std::string>{"A.jpg", "b.jpg"});
    EXPECT_TRUE(reading.conclusive);
    EXPECT_EQ(reading.spelling, ListSpelling{});
    EXPECT_EQ(reading.photos, (std::vector<Photo>{M, L, L}));
}

// A photo missing from the list is missing only when a photo accepted after it is shown; the
// list may simply not have reached the later ones.
TEST(ListCheck, LaggingListShowsMissingOnlyBeforeALaterShownStore) {
    const Case cases[] = {
        {"behind by the last two", STORES, std::set<std::string>{"DSC_0001.JPG"}, true, {L, W, W}},
        {"the first missing before shown ones",
         STORES,
         std::set<std::string>{"DSC_0002.JPG", "DSC_0003.JPG"},
         true,
         {M, L, L}},
        {"a gap, then the list is behind",
         {"a.jpg", "b.jpg", "c.jpg", "d.jpg"},
         std::set<std::string>{"b.jpg"},
         true,
         {M, L, W, W}},
        {"the last one only", STORES, std::set<std::string>{"DSC_0003.JPG"}, true, {M, M, L}},
    };
    for (const Case& c : cases) expect_reading(c);
}

// A photo whose answer was lost may be missing: the spelling is learnt from the answered ones
// only, so a name of the list that only folding makes match it does not pass it off as stored.
TEST(ListCheck, SpellingIsLearntFromAnsweredPhotosOnly) {
    struct SentCase {
        const char* label;
        std::vector<SentPhoto> sent;
        std::set<std::string> listed;
        std::vector<Photo> photos;
    };
    const SentCase cases[] = {
        {"an exact list: the lost one is not found under another case",
         {{"a.jpg", false}, {"b.jpg", true}},
         {"A.jpg", "b.jpg"},
         {M, L}},
        {"a lower-case list, learnt from the answered one: the lost one is found",
         {{"IMG_1.JPG", false}, {"IMG_2.JPG", true}},
         {"img_1.jpg", "img_2.jpg"},
         {L, L}},
        {"nothing answered yet: found only as spelt", {{"IMG_1.JPG", false}}, {"img_1.jpg"}, {W}},
    };
    for (const SentCase& c : cases) {
        EXPECT_EQ(read_list(c.sent, c.listed).photos, c.photos) << c.label;
    }
}

TEST(ListSpellingKey, FoldsOnlyWhatTheSpellingAsks) {
    struct KeyCase {
        const char* name;
        ListSpelling spelling;
        const char* key;
    };
    const KeyCase cases[] = {
        {"uploads/DSC%200001.JPG", {}, "uploads/DSC%200001.JPG"},
        {"uploads/DSC%200001.JPG", {.folder = true}, "DSC%200001.JPG"},
        {"uploads/DSC%200001.JPG", {.folder = true, .percent = true}, "DSC 0001.JPG"},
        {"uploads/DSC%200001.JPG", {true, true, true, true}, "dsc 0001.jpg"},
        {"a\\b.jpg", {.folder = true}, "b.jpg"},
        {"bad%zz%4", {.percent = true}, "bad%zz%4"},
        {"\xFF\xFEName.JPG", {.unicode = true, .letter_case = true}, "\xFF\xFEname.jpg"},
    };
    for (const KeyCase& c : cases) EXPECT_EQ(spelt_key(c.name, c.spelling), c.key) << c.name;
}

}  // namespace
}  // namespace lumora
