#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "core/common/sha256.h"
#include "core/upload/name_plan.h"
#include "core/upload/upload_ledger.h"
#include "support/temp_folder.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

TEST(FreeName, FirstNumberFromTwoThatIsNotTaken) {
    struct Case {
        const char* name;
        std::set<std::string> taken;
        const char* free;
    };
    // The number goes before the last extension only, and the lowest free one is taken even when a
    // higher one is in use. A name that already ends in a number gets another after it: with
    // IMG-2-2.heic taken, IMG-2.heic becomes IMG-2-3.heic.
    const std::vector<Case> cases = {
        {"DSC_0001.jpg", {}, "DSC_0001-2.jpg"},
        {"DSC_0001.jpg", {"DSC_0001-2.jpg", "DSC_0001-3.jpg"}, "DSC_0001-4.jpg"},
        {"DSC_0001.jpg", {"DSC_0001-3.jpg"}, "DSC_0001-2.jpg"},
        {"photo.final.JPG", {}, "photo.final-2.JPG"},
        {"no_extension", {}, "no_extension-2"},
        {".hidden.jpg", {}, ".hidden-2.jpg"},
        {"IMG-2.heic", {"IMG-2-2.heic"}, "IMG-2-3.heic"},
        {"Hochzeit Müller 結婚式.jpg", {}, "Hochzeit Müller 結婚式-2.jpg"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(free_name(c.name, [&](const std::string& n) { return c.taken.count(n) != 0; }),
                  c.free)
            << c.name;
    }
}

// A new name stays within 255 bytes: the stem gives way, never inside a character, and the
// number and the extension stay whole.
TEST(FreeName, ANameOf255BytesStaysWithin255) {
    const std::string ascii_stem(251, 'a');
    const std::string cjk = "\xe7\xb5\x90";  // one character of three bytes
    std::string cjk_stem = "a";
    for (int i = 0; i < 83; ++i) cjk_stem += cjk;
    cjk_stem += "b";  // 251 bytes, so the cut falls inside a character
    std::string cjk_kept = "a";
    for (int i = 0; i < 82; ++i) cjk_kept += cjk;
    std::set<std::string> two_to_nine;
    for (int n = 2; n <= 9; ++n)
        two_to_nine.insert(ascii_stem.substr(0, 249) + "-" + std::to_string(n) + ".jpg");
    struct Case {
        std::string name;
        std::set<std::string> taken;
        std::string free;
    };
    const std::vector<Case> cases = {
        {ascii_stem + ".jpg", {}, ascii_stem.substr(0, 249) + "-2.jpg"},
        {ascii_stem + ".jpg", two_to_nine, ascii_stem.substr(0, 248) + "-10.jpg"},
        {cjk_stem + ".jpg", {}, cjk_kept + "-2.jpg"},
        {std::string(255, 'n'), {}, std::string(253, 'n') + "-2"},
        {std::string(200, 's') + ".jpg", {}, std::string(200, 's') + "-2.jpg"},
    };
    for (const Case& c : cases) {
        const std::string free =
            free_name(c.name, [&](const std::string& n) { return c.taken.count(n) != 0; });
        EXPECT_EQ(free, c.free) << c.name.size() << " bytes: " << c.name;
        EXPECT_LE(free.size(), MAX_NAME_BYTES);
    }
}

const std::string EMAIL = "pat@example.com";

class NamePlan : public ::testing::Test {
  protected:
    fs::path photo(const std::string& relative, const std::string& bytes) {
        const fs::path path = folder / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    void remember(const std::string& name, const std::string& bytes) {
        ledger.record(LedgerEntry{"12345678", EMAIL, name, bytes.size(), sha256_hex(bytes), 1});
    }
    std::vector<PlannedName> plan(const std::vector<fs::path>& files, bool rename = false) {
        return plan_names(files, NamePlanSources{&on_service, &ledger, "12345678", EMAIL, rename});
    }

    testing::TempFolder folder;
    testing::TempFolder ledger_folder;
    // Declared after ledger_folder, so it is created later and destroyed first: the database is
    // closed before its folder is deleted.
    UploadLedger ledger{ledger_folder / "ledger.sqlite3"};
    std::set<std::string> on_service;
};

TEST_F(NamePlan, LedgerTellsTheSamePhotoFromADifferentOne) {
    on_service = {"same.jpg", "other_size.jpg", "other_bytes.jpg", "unknown.jpg", "q%22x.jpg"};
    remember("same.jpg", "AAAA");
    remember("other_size.jpg", "AAAA");
    remember("other_bytes.jpg", "AAAA");
    remember("q\"x.jpg", "AAAA");  // the service lists it as the multipart body carried it
    // AAAAA differs from the ledger by size, while AAAB has the same size and differs only by
    // hash. unknown.jpg is on the service without a ledger entry; nothing shows that it is a
    // different photo, so it is skipped.
    const auto decisions = plan({photo("same.jpg", "AAAA"), photo("other_size.jpg", "AAAAA"),
                                 photo("other_bytes.jpg", "AAAB"), photo("unknown.jpg", "ZZ"),
                                 photo("new.jpg", "N"), photo("q\"x.jpg", "AAAA")});
    ASSERT_EQ(decisions.size(), 6u);
    EXPECT_EQ(decisions[0].decision, NameDecision::Skip);
    EXPECT_EQ(decisions[1].decision, NameDecision::TakenByOther);
    EXPECT_EQ(decisions[2].decision, NameDecision::TakenByOther);
    // The plan carries the free name even when renaming is off, although the decision stays a
    // refusal.
    EXPECT_EQ(decisions[2].name, "other_bytes-2.jpg");
    EXPECT_EQ(decisions[3].decision, NameDecision::Skip);
    EXPECT_EQ(decisions[4].decision, NameDecision::Send);
    EXPECT_EQ(decisions[4].name, "new.jpg");
    EXPECT_EQ(decisions[5].decision, NameDecision::Skip);
}

// Another photographer's record on this computer says nothing about this photographer's photos.
TEST_F(NamePlan, OnlyThePhotographersOwnRecordsTellADifferentPhoto) {
    on_service = {"DSC_0001.jpg"};
    ledger.record(
        LedgerEntry{"12345678", "sam@example.com", "DSC_0001.jpg", 4, sha256_hex("SAMS"), 1});
    EXPECT_EQ(plan({photo("DSC_0001.jpg", "PATS")})[0].decision, NameDecision::Skip);
    remember("DSC_0001.jpg", "PAT1");
    EXPECT_EQ(plan({photo("DSC_0001.jpg", "PATS")})[0].decision, NameDecision::TakenByOther);
}

TEST_F(NamePlan, RenamingAvoidsTheServiceTheRunAndEachOther) {
    on_service = {"a.jpg", "a-2.jpg"};
    remember("a.jpg", "first camera");
    const auto decisions = plan({photo("x/a.jpg", "second camera"), photo("x/a-3.jpg", "own"),
                                 photo("y/a.jpg", "third camera")},
                                true);
    // For the first photo a.jpg and a-2.jpg are on the service and a-3.jpg belongs to a later file
    // of the run, which leaves a-4.jpg. The third photo has to avoid that one as well and gets
    // a-5.jpg.
    ASSERT_EQ(decisions.size(), 3u);
    EXPECT_EQ(decisions[0].decision, NameDecision::Send);
    EXPECT_TRUE(decisions[0].renamed);
    EXPECT_EQ(decisions[0].renamed_from, NameDecision::TakenByOther);
    EXPECT_EQ(decisions[0].name, "a-4.jpg");
    EXPECT_EQ(decisions[1].name, "a-3.jpg");
    EXPECT_FALSE(decisions[1].renamed);
    // The clash inside the run is reported here although the service has a.jpg too. The index
    // points at the first photo of that name, even though that photo was itself renamed.
    EXPECT_EQ(decisions[2].renamed_from, NameDecision::SameNameInRun);
    EXPECT_EQ(decisions[2].first, 0u);
    EXPECT_EQ(decisions[2].name, "a-5.jpg");
}

// The renamed photo of a 255-byte name goes under a name a file system takes.
TEST_F(NamePlan, ARenamed255ByteNameIsAValidFileName) {
    const std::string name = std::string(251, 'x') + ".jpg";
    const std::vector<fs::path> files = {photo(name, "one"), photo("sub/" + name, "two")};
    const std::vector<PlannedName> planned = plan(files, true);
    ASSERT_EQ(planned.size(), 2u);
    EXPECT_EQ(planned[1].decision, NameDecision::Send);
    EXPECT_TRUE(planned[1].renamed);
    EXPECT_EQ(planned[1].name, std::string(249, 'x') + "-2.jpg");
    std::ofstream(folder / planned[1].name) << "a file of that name";
    EXPECT_TRUE(fs::exists(folder / planned[1].name));
}

TEST_F(NamePlan, WithoutRenamingLaterPhotosOfANameAreRefused) {
    // The service has no names here, so the clash comes from the run alone, and the earlier photo
    // in the list wins.
    const auto decisions = plan({photo("x/a.jpg", "1"), photo("y/a.jpg", "2")});
    EXPECT_EQ(decisions[0].decision, NameDecision::Send);
    EXPECT_EQ(decisions[1].decision, NameDecision::SameNameInRun);
    EXPECT_EQ(decisions[1].first, 0u);
}

// A photo that went out under a new name is known by its bytes: a later run skips it instead of
// refusing it or sending it under yet another name.
TEST_F(NamePlan, PhotoStoredUnderANewNameIsSkipped) {
    // The photo is still called a.jpg locally, and the ledger has other bytes under that name. It
    // is recognised through the entry for a-2.jpg, which holds its bytes and which the service
    // lists.
    on_service = {"a.jpg", "a-2.jpg"};
    remember("a.jpg", "first camera");
    remember("a-2.jpg", "second camera");
    for (const bool rename : {false, true}) {
        const auto decisions = plan({photo("x/a.jpg", "second camera")}, rename);
        EXPECT_EQ(decisions[0].decision, NameDecision::Skip) << rename;
    }
}

}  // namespace
}  // namespace lumora
