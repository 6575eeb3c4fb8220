/*
 * Checks how a hand-over decides, for each photo of a run, whether it is sent, skipped or refused,
 * judged by its name, the names on the service and the ledger. The tests write small photos to a
 * temporary folder, fill the ledger, call plan_handover and mostly let told() turn the result into
 * one phrase per photo for comparison. The ledger has to be filled before the plan is made,
 * because the plan reads it. The last test passes in names decided earlier and changes one
 * condition at a time to see whether they are still used.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/common/sha256.h"
#include "core/upload/plan_handover.h"
#include "core/upload/upload_ledger.h"
#include "support/temp_folder.h"

namespace lumora {
namespace {

// The same event and address go into the ledger entries, the rules and the decided names, so that
// they match; a case that needs another one sets it itself.
const std::string EVENT = "12345678";
const std::string EMAIL = "pat@example.com";

// One photo of a hand-over as the run would tell it: what happens to it and the line it gets.
std::vector<std::string> told(const Handover& handover, const std::vector<RunFile>& files) {
    // Not sent and not refused: skipped.
    std::vector<std::string> told(files.size(), "skip");
    // to_send and new_names both use a photo's place in files. The send phrases are made first,
    // because a Renamed line below adds to the phrase already there.
    for (std::size_t i : handover.to_send) {
        // Only a photo that goes under another name has an entry here. Otherwise it goes by the
        // last part of its display name, so x/a.jpg is told as "send a.jpg".
        const auto renamed = handover.new_names.find(i);
        told[i] =
            "send " + (renamed != handover.new_names.end()
                           ? renamed->second
                           : std::filesystem::path(files[i].display_name).filename().string());
    }
    // Counts the refusal lines met so far. The refusals must come in the same order as their
    // lines, so the next refusal line belongs to handover.refused at this place.
    std::size_t refused = 0;
    for (const HandoverLine& line : handover.lines) {
        // A line names its photo by display name, so each line's file must be one of files, and
        // display names within a run must differ.
        std::size_t at = 0;
        while (files[at].display_name != line.file) ++at;
        // A refusal replaces the phrase, while a rename adds to it. A photo renamed but not in
        // to_send would therefore read "skip renamed: ..." and fail its case.
        switch (line.kind) {
            case HandoverLine::Kind::NameCollision:
                told[at] = "refused, " + line.other + " has the name";
                EXPECT_EQ(handover.refused.at(refused++).filename, line.file);
                break;
            case HandoverLine::Kind::NameTaken:
                told[at] = "refused, taken (" + line.other + ")";
                EXPECT_EQ(handover.refused.at(refused++).filename, line.file);
                break;
            case HandoverLine::Kind::Renamed:
                told[at] += " renamed: " + line.reason;
                break;
        }
    }
    // at() above throws when there are fewer refusals than lines; this catches refusals that have
    // no line.
    EXPECT_EQ(refused, handover.refused.size());
    return told;
}

// Photos in a folder of their own and a ledger of this computer's stores.
struct Photographer {
    void remember(const std::string& name, const std::string& bytes) {
        // The hash of the bytes lets the plan tell the same photo from a different one of the same
        // name.
        ledger.record(LedgerEntry{EVENT, EMAIL, name, bytes.size(), sha256_hex(bytes), 1});
    }
    // (relative path, bytes): each photo shown by its relative path.
    std::vector<RunFile> photos(const std::vector<std::pair<std::string, std::string>>& made) {
        std::vector<RunFile> files;
        for (const auto& [relative, bytes] : made) {
            testing::write_file(folder / relative, bytes);
            files.push_back({folder / relative, relative});
        }
        return files;
    }
    // The rules point at this object's ledger, so the plan sees whatever remember() has recorded
    // up to this call.
    Handover plan(const std::vector<RunFile>& files, const std::set<std::string>& on_service,
                  bool rename = false) {
        return plan_handover(RunFiles(files), on_service,
                             HandoverRules{&ledger, EVENT, EMAIL, rename});
    }

    testing::TempFolder folder;
    testing::TempFolder ledger_folder;
    // Declared after its folder: members are built in order and destroyed in reverse, so the
    // ledger opens once the folder exists and closes before the folder goes. The folder is not the
    // photos' one, which keeps the database out from among them.
    UploadLedger ledger{ledger_folder / "ledger.sqlite3"};
};

// One run and what is expected of it; told has one phrase per photo, in the order of photos.
struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> photos;  // (relative path, bytes)
    std::set<std::string> on_service;
    std::vector<std::pair<std::string, std::string>> recorded;  // ledger: (name, bytes)
    bool rename = false;
    std::vector<std::string> told;
};

TEST(PlanHandover, DecidesEachPhotoByItsNameTheServiceAndTheLedger) {
    // The free name is found by counting up from 2. With a.jpg taken the refusal offers a-2.jpg;
    // with a-2.jpg on the service as well, the rename goes on to a-3.jpg. A name on the service
    // counts as the same photo unless the ledger recorded other bytes for it.
    const std::vector<Case> cases = {
        {"nothing on the service",
         {{"a.jpg", "A"}, {"b.jpg", "B"}},
         {},
         {},
         false,
         {"send a.jpg", "send b.jpg"}},
        {"a name on the service, unknown to the ledger, is the same photo",
         {{"a.jpg", "A"}, {"b.jpg", "B"}},
         {"a.jpg"},
         {},
         false,
         {"skip", "send b.jpg"}},
        {"the ledger knows the name for the same bytes",
         {{"a.jpg", "A"}},
         {"a.jpg"},
         {{"a.jpg", "A"}},
         false,
         {"skip"}},
        {"the ledger knows the name for other bytes",
         {{"a.jpg", "NEW"}},
         {"a.jpg"},
         {{"a.jpg", "OLD"}},
         false,
         {"refused, taken (a-2.jpg)"}},
        {"the same, renamed",
         {{"a.jpg", "NEW"}},
         {"a.jpg", "a-2.jpg"},
         {{"a.jpg", "OLD"}},
         true,
         {"send a-3.jpg renamed: the event holds a different photo of that name."}},
        {"a later photo of a name in the run",
         {{"x/a.jpg", "1"}, {"y/a.jpg", "2"}, {"c.jpg", "3"}},
         {},
         {},
         false,
         {"send a.jpg", "refused, x/a.jpg has the name", "send c.jpg"}},
        {"the same, renamed",
         {{"x/a.jpg", "1"}, {"y/a.jpg", "2"}},
         {},
         {},
         true,
         {"send a.jpg", "send a-2.jpg renamed: x/a.jpg has that name."}},
        {"a skipped photo's name still holds a later photo back",
         {{"x/a.jpg", "A"}, {"y/a.jpg", "other"}},
         {"a.jpg"},
         {},
         false,
         {"skip", "refused, x/a.jpg has the name"}},
        {"names are compared exactly", {{"A.JPG", "A"}}, {"a.jpg"}, {}, false, {"send A.JPG"}},
    };
    for (const Case& c : cases) {
        // A new folder and ledger for each case, so that nothing recorded or written by one case
        // decides another.
        Photographer pat;
        for (const auto& [name, bytes] : c.recorded) pat.remember(name, bytes);
        const std::vector<RunFile> files = pat.photos(c.photos);
        const Handover handover = pat.plan(files, c.on_service, c.rename);
        EXPECT_EQ(told(handover, files), c.told) << c.what;
        // Every photo is sent, skipped or refused, once.
        EXPECT_EQ(handover.to_send.size() + static_cast<std::size_t>(handover.skipped) +
                      handover.refused.size(),
                  files.size())
            << c.what;
    }
}

// A source may know a photo by another name too (a Drive record by its listed path): the
// service holding that name, exactly, skips the photo as its own name would.
TEST(PlanHandover, SkipsAPhotoTheServiceHoldsUnderTheOtherNameItsSourceKnows) {
    // These cases record nothing in the ledger, so names alone decide.
    struct OtherNameCase {
        const char* what;
        std::vector<std::pair<std::string, std::string>> photos;  // (relative path, bytes)
        std::vector<std::string> known_as;                        // per photo; empty: none
        std::set<std::string> on_service;
        std::vector<std::string> told;
    };
    const std::vector<std::pair<std::string, std::string>> two = {{"a.jpg", "A"}, {"b.jpg", "B"}};
    // In the exact comparison, trip/a.jpg differs only in case and Trip is only the folder, so
    // neither skips the photo. In the last case a.jpg is skipped by its other name, yet
    // later/a.jpg is still refused because a.jpg came first with that file name.
    const OtherNameCase cases[] = {
        {"the other name is on the service",
         two,
         {"Trip/a.jpg", ""},
         {"Trip/a.jpg"},
         {"skip", "send b.jpg"}},
        {"the own name still counts", two, {"Trip/a.jpg", ""}, {"a.jpg"}, {"skip", "send b.jpg"}},
        {"the other name is compared exactly",
         two,
         {"Trip/a.jpg", ""},
         {"trip/a.jpg", "Trip"},
         {"send a.jpg", "send b.jpg"}},
        {"an empty other name is none",
         two,
         {"Trip/a.jpg", ""},
         {""},
         {"send a.jpg", "send b.jpg"}},
        {"skipped by it, a photo's name still holds a later one back",
         {{"a.jpg", "A"}, {"later/a.jpg", "other"}},
         {"Trip/x.jpg", "Trip/later/a.jpg"},
         {"Trip/x.jpg"},
         {"skip", "refused, a.jpg has the name"}},
    };
    for (const OtherNameCase& c : cases) {
        Photographer pat;
        const std::vector<RunFile> files = pat.photos(c.photos);
        HandoverRules rules{&pat.ledger, EVENT, EMAIL, false};
        // Called with a photo's place in the run. It refers to this round's case, so the rules
        // must not be used after it.
        rules.also_known_as = [&](std::size_t place) { return c.known_as.at(place); };
        const Handover handover = plan_handover(RunFiles(files), c.on_service, rules);
        EXPECT_EQ(told(handover, files), c.told) << c.what;
    }
}

// The summary's lists and the refusals' words name the photos as the run shows them.
TEST(PlanHandover, RefusalsAndRenamesForTheSummary) {
    Photographer pat;
    pat.remember("t.jpg", "OLD");
    // One run with both kinds of trouble: y/a.jpg shares its file name with the earlier x/a.jpg,
    // and t.jpg has other bytes than the ledger recorded.
    const std::vector<RunFile> files =
        pat.photos({{"x/a.jpg", "1"}, {"y/a.jpg", "2"}, {"t.jpg", "NEW"}});
    const Handover kept = pat.plan(files, {"t.jpg"});
    EXPECT_EQ(kept.same_name_later, std::vector<std::string>{"y/a.jpg"});
    EXPECT_EQ(kept.name_taken, std::vector<std::string>{"t.jpg"});
    // Asserted because the next lines index the list. The refusals follow the order of the run,
    // y/a.jpg before t.jpg.
    ASSERT_EQ(kept.refused.size(), 2u);
    EXPECT_NE(kept.refused[0].error.find("y/a.jpg has the same file name as x/a.jpg"),
              std::string::npos);
    EXPECT_NE(kept.refused[1].error.find("(t-2.jpg)"), std::string::npos);
    EXPECT_TRUE(kept.renamed.empty());

    // The same photos and ledger with renaming on: both former refusals now go under the names
    // that were free, and none is left refused.
    const Handover renamed = pat.plan(files, {"t.jpg"}, true);
    EXPECT_TRUE(renamed.refused.empty());
    ASSERT_EQ(renamed.renamed.size(), 2u);
    EXPECT_EQ(renamed.renamed[0].file, "y/a.jpg");
    EXPECT_EQ(renamed.renamed[0].sent_as, "a-2.jpg");
    EXPECT_EQ(renamed.renamed[1].file, "t.jpg");
    EXPECT_EQ(renamed.renamed[1].sent_as, "t-2.jpg");
}

// A plan decided before the run (the window's count) is taken only while what it was decided
// against still holds; otherwise the hand-over decides anew. The decided plan here knows the
// ledger's word (a different photo under the name) that the hand-over's own rules lack.
TEST(PlanHandover, TakesTheNamesDecidedBeforeOnlyWhileTheyHold) {
    Photographer pat;
    pat.remember("a.jpg", "OLD");
    const std::vector<RunFile> files = pat.photos({{"a.jpg", "NEW"}, {"b.jpg", "B"}});
    const std::set<std::string> listed = {"a.jpg"};
    DecidedNames decided;
    // This plan is made with the ledger, the run below without it. That difference shows which
    // plan was used: the decided one refuses a.jpg, a new one skips it.
    decided.plan = plan_names(std::vector<std::filesystem::path>{files[0].path, files[1].path},
                              NamePlanSources{&listed, &pat.ledger, EVENT, EMAIL});
    // What the names were decided against travels with them, so that the hand-over can compare it
    // with its own listing, event and address.
    decided.on_service = listed;
    decided.event_code = EVENT;
    decided.email = EMAIL;
    const std::vector<std::string> as_decided = {"refused, taken (a-2.jpg)", "send b.jpg"};
    const std::vector<std::string> anew = {"skip", "send b.jpg"};  // no ledger in the rules

    struct Change {
        const char* what;
        // A plain function pointer is enough, since the changes capture nothing and edit only what
        // they are given.
        void (*apply)(DecidedNames&, std::set<std::string>& on_service, HandoverRules&);
        std::vector<std::string> told;
    };
    const Change changes[] = {
        {"nothing changed", [](DecidedNames&, std::set<std::string>&, HandoverRules&) {},
         as_decided},
        {"the service lists another name too",
         [](DecidedNames&, std::set<std::string>& on_service, HandoverRules&) {
             on_service.insert("c.jpg");
         },
         anew},
        {"another event",
         [](DecidedNames&, std::set<std::string>&, HandoverRules& rules) {
             rules.event_code = "87654321";
         },
         anew},
        {"another photographer",
         [](DecidedNames&, std::set<std::string>&, HandoverRules& rules) {
             rules.email = "sam@example.com";
         },
         anew},
        {"the run renames taken names",
         [](DecidedNames&, std::set<std::string>&, HandoverRules& rules) {
             rules.rename_taken = true;
         },
         {"skip", "send b.jpg"}},
        {"decided for other photos",
         [](DecidedNames& plan, std::set<std::string>&, HandoverRules&) { plan.plan.pop_back(); },
         anew},
    };
    for (const Change& change : changes) {
        // Each change works on copies, so it does not carry over to the next case.
        DecidedNames plan = decided;
        std::set<std::string> on_service = listed;
        HandoverRules rules{nullptr, EVENT, EMAIL, false};
        change.apply(plan, on_service, rules);
        const Handover handover = plan_handover(RunFiles(files), on_service, rules, &plan);
        EXPECT_EQ(told(handover, files), change.told) << change.what;
    }
}

}  // namespace
}  // namespace lumora
