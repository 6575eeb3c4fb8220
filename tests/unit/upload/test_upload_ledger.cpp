/*
 * Tests UploadLedger against real SQLite files in temporary folders. The usual path is to record
 * entries, let the ledger object go out of scope and open a second one on the same file, which
 * shows what reached the disk. entry() derives its values from its arguments, so an expected entry
 * can be rebuilt instead of kept. The tests tell two kinds of trouble apart: an unusable file is
 * moved aside and reported through warning(), while a place that cannot be opened or written makes
 * the call fail with a message.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/common/path_text.h"
#include "core/common/sha256.h"
#include "core/upload/upload_ledger.h"
#include "support/failure_text.h"
#include "support/permission_bound.h"
#include "support/temp_folder.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

// The digest is taken from the decimal text of the size, so entries of different sizes differ in
// two fields and a mixed-up row shows in both. The time is fixed, which makes two calls with equal
// arguments give equal entries.
LedgerEntry entry(std::string event_code, std::string name, std::uint64_t size) {
    return {std::move(event_code), std::move(name), size, sha256_hex(std::to_string(size)),
            1'700'000'000};
}

class UploadLedgerTest : public ::testing::Test {
  protected:
    // Has to stay above file, whose initialiser uses it: members are initialised in the order of
    // declaration.
    testing::TempFolder folder;
    // A folder that does not exist yet: the ledger makes it.
    const fs::path file = folder / "data" / "upload_ledger.sqlite3";

    fs::path beside(const std::string& suffix) const {
        fs::path path = file;
        // += extends the file name itself, giving upload_ledger.sqlite3-wal for "-wal"; the /
        // operator would make a path inside it.
        path += suffix;
        return path;
    }
};

TEST_F(UploadLedgerTest, FindsWhatWasRecordedPerEventAndName) {
    UploadLedger ledger(file);
    EXPECT_EQ(ledger.warning(), "");
    EXPECT_EQ(ledger.find("EVENT1", "DSC_0001.jpg"), std::nullopt);

    const LedgerEntry first = entry("EVENT1", "DSC_0001.jpg", 4'200'000);
    const LedgerEntry other_event = entry("EVENT2", "DSC_0001.jpg", 17);
    ledger.record(first);
    ledger.record(other_event);
    EXPECT_EQ(ledger.find("EVENT1", "DSC_0001.jpg"), first);
    EXPECT_EQ(ledger.find("EVENT2", "DSC_0001.jpg"), other_event);
    // Names match exactly: the letter case and the event both count.
    EXPECT_EQ(ledger.find("EVENT1", "dsc_0001.jpg"), std::nullopt);
    EXPECT_EQ(ledger.find("event1", "DSC_0001.jpg"), std::nullopt);
    EXPECT_EQ(ledger.find("EVENT3", "DSC_0001.jpg"), std::nullopt);

    // A second camera's photo under the same name replaces the record, in its event only.
    const LedgerEntry replacement = entry("EVENT1", "DSC_0001.jpg", 5'100'000);
    ledger.record(replacement);
    EXPECT_EQ(ledger.find("EVENT1", "DSC_0001.jpg"), replacement);
    EXPECT_EQ(ledger.find("EVENT2", "DSC_0001.jpg"), other_event);
    // The sizes an event's photos have, for a look before any digest.
    ledger.record(entry("EVENT1", "DSC_0002.jpg", 17));
    // The replaced record's 4'200'000 must be gone, so this also shows that record() left no
    // second row for the name.
    EXPECT_EQ(ledger.sizes("EVENT1"), (std::set<std::uint64_t>{17, 5'100'000}));
    EXPECT_EQ(ledger.sizes("EVENT2"), (std::set<std::uint64_t>{17}));
    EXPECT_TRUE(ledger.sizes("EVENT3").empty());
}

// The size used here lies just below 9'223'372'036'854'775'807, the largest integer SQLite can
// store, so a detour through a double or a 32-bit value would show.
TEST_F(UploadLedgerTest, RecordsOutlastTheProgramWithTheirFullValues) {
    // Sizes past 4 GiB and late times must come back whole.
    LedgerEntry large = entry("EVENT1", "panorama.tif", 9'000'000'000'000'000'000ull);
    // Does not fit a signed 32-bit time, which ends at 2'147'483'647.
    large.recorded_at = 4'102'444'800;  // 2100-01-01
    {
        // The inner scope closes this ledger, so the checks below read the file and not something
        // still held by the object.
        UploadLedger ledger(file);
        ledger.record(large);
        ledger.record(entry("EVENT1", "a.jpg", 1));
    }
    UploadLedger reopened(file);
    EXPECT_EQ(reopened.warning(), "");
    EXPECT_EQ(reopened.find("EVENT1", "panorama.tif"), large);
    EXPECT_EQ(reopened.find("EVENT1", "a.jpg"), entry("EVENT1", "a.jpg", 1));
}

// Photo names are outside input: quotes, wildcards and SQL must be stored and matched as text.
TEST_F(UploadLedgerTest, NamesAreTextNeverSqlNorPatterns) {
    // The non-ASCII name is written as two literals because the d and e that follow \xb8 are hex
    // digits and would be read as part of the escape.
    const std::vector<std::string> names = {
        "it's.jpg",
        "say \"cheese\".jpg",
        "100%.jpg",
        "_",
        "x'); DROP TABLE confirmed_photos; --.jpg",
        "\xc3\x9cnic\xc3\xb8"
        "de \xe5\x86\x99\xe7\x9c\x9f \xf0\x9f\x98\x80.jpg",
        "back\\slash*?[.jpg",
        "line\nbreak.jpg",
        "",
    };
    {
        UploadLedger ledger(file);
        // Each name's index serves as its size, so a lookup that matched the wrong row would
        // return a different entry.
        for (std::size_t i = 0; i < names.size(); ++i) ledger.record(entry("EV'1", names[i], i));
    }
    UploadLedger ledger(file);
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(ledger.find("EV'1", names[i]), entry("EV'1", names[i], i));
    }
    // Names a LIKE or GLOB pattern would match.
    for (const char* neighbour : {"1000.jpg", "a", "back\\slashxy[.jpg", "EV'1"}) {
        // As a LIKE pattern, 100%.jpg would match 1000.jpg and _ would match a. The last neighbour
        // is the event code itself, which must not be found as a name.
        EXPECT_EQ(ledger.find("EV'1", neighbour), std::nullopt) << neighbour;
    }
}

TEST_F(UploadLedgerTest, ADigestThatCouldNeverMatchIsRefused) {
    UploadLedger ledger(file);
    // The right length in upper case, one character short, and empty: each must be turned away
    // when it is recorded, since no later comparison could match it.
    for (const std::string& digest : {std::string(64, 'A'), std::string(63, 'a'), std::string()}) {
        LedgerEntry bad = entry("EVENT1", "a.jpg", 1);
        bad.sha256 = digest;
        // find() returns npos when the text is absent, so this asks for a failure whose message
        // contains the phrase.
        EXPECT_NE(testing::failure_of([&] {
                      ledger.record(bad);
                  }).find("Cannot write to the upload ledger"),
                  std::string::npos)
            << digest;
    }
    EXPECT_EQ(ledger.find("EVENT1", "a.jpg"), std::nullopt);
}

// A real ledger of a few pages, closed, its first part kept.
std::string truncated_ledger(const fs::path& scratch) {
    {
        // The ledger must be closed before its bytes are read: SQLite may still hold recent rows
        // in the -wal file and folds them into the main file when the last connection closes.
        UploadLedger ledger(scratch);
        for (int i = 0; i < 400; ++i) ledger.record(entry("EVENT1", "IMG_" + std::to_string(i), i));
    }
    const std::string bytes = testing::read_file(scratch);
    // The first half keeps SQLite's file header, so the file still begins like a sound database
    // and only the missing pages give it away.
    return bytes.substr(0, bytes.size() / 2);
}

// A valid database with a foreign table, so being readable by SQLite is not enough to pass as a
// ledger.
std::string sqlite_file_of_another_program(const fs::path& scratch) {
    sqlite3* database = nullptr;
    sqlite3_open(path_text(scratch).c_str(), &database);
    sqlite3_exec(database, "CREATE TABLE photos (name TEXT); INSERT INTO photos VALUES ('a.jpg')",
                 nullptr, nullptr, nullptr);
    sqlite3_close(database);
    return testing::read_file(scratch);
}

std::string random_bytes(std::size_t count) {
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 generator(20240611);
    std::string bytes(count, '\0');
    for (char& byte : bytes) byte = static_cast<char>(generator());
    return bytes;
}

TEST_F(UploadLedgerTest, AFileThatIsNoLedgerIsMovedAsideForAFreshOne) {
    struct Case {
        const char* what;
        std::function<std::string(const fs::path& scratch)> bytes;
    };
    const std::vector<Case> cases = {
        {"random bytes", [](const fs::path&) { return random_bytes(8192); }},
        {"text", [](const fs::path&) { return std::string("event,name\nE1,a.jpg\n"); }},
        {"a truncated ledger", truncated_ledger},
        {"another program's SQLite file", sqlite_file_of_another_program},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempFolder case_folder;
        const fs::path damaged = case_folder / "upload_ledger.sqlite3";
        // The sample is built under another name, so that making it leaves nothing beside the file
        // under test.
        const std::string bytes = c.bytes(case_folder / "scratch.sqlite3");
        testing::write_file(damaged, bytes);

        {
            UploadLedger ledger(damaged);
            const fs::path aside = case_folder / "upload_ledger.sqlite3.damaged";
            EXPECT_EQ(ledger.warning(), "The upload ledger " + damaged.string() +
                                            " could not be read, so it was moved to " +
                                            aside.string() + " and a new one was started.");
            // Compared inside EXPECT_TRUE so that a mismatch does not print kilobytes of binary
            // data.
            EXPECT_TRUE(testing::read_file(aside) == bytes) << "the moved file was changed";
            // IMG_1 was recorded in the ledger that got truncated, so this also shows that the new
            // one starts without the old rows.
            EXPECT_EQ(ledger.find("EVENT1", "IMG_1"), std::nullopt);
            ledger.record(entry("EVENT1", "IMG_1", 1));
        }
        // Opening the replacement again without a warning shows that the fresh file is itself
        // accepted as a ledger and is not moved aside in turn.
        UploadLedger reopened(damaged);
        EXPECT_EQ(reopened.warning(), "");
        EXPECT_EQ(reopened.find("EVENT1", "IMG_1"), entry("EVENT1", "IMG_1", 1));
    }
}

// The names run .damaged, .damaged-2, .damaged-3; with the first two taken, the third is used and
// the earlier files keep their content.
TEST_F(UploadLedgerTest, TheFileMovedAsideTakesTheFirstFreeName) {
    testing::write_file(beside(".damaged"), "older");
    testing::write_file(beside(".damaged-2"), "old");
    testing::write_file(file, "not a ledger at all");

    UploadLedger ledger(file);
    // The trailing " and" pins the end of the name, so that .damaged-30 would not pass for
    // .damaged-3.
    EXPECT_NE(ledger.warning().find(beside(".damaged-3").string() + " and"), std::string::npos)
        << ledger.warning();
    EXPECT_EQ(testing::read_file(beside(".damaged-3")), "not a ledger at all");
    EXPECT_EQ(testing::read_file(beside(".damaged")), "older");
    EXPECT_EQ(testing::read_file(beside(".damaged-2")), "old");
}

// Where no ledger can be made the run hears why, and nothing is moved or removed.
TEST_F(UploadLedgerTest, NoLedgerWhereTheFileCannotBeMadeOrWritten) {
#ifdef _WIN32
    GTEST_SKIP() << "makes a ledger read-only with POSIX permission bits, which Windows does not "
                    "have";
#endif
    testing::write_file(folder / "a file", "keep");
    fs::create_directories(folder / "a folder" / "inside");
    {
        UploadLedger ledger(folder / "read-only.sqlite3");
        ledger.record(entry("EVENT1", "a.jpg", 1));
    }
    // Replaces the whole mode with owner-read, so the owner loses write access as well. It comes
    // after the scope above, which still had to write its record.
    fs::permissions(folder / "read-only.sqlite3", fs::perms::owner_read);

    struct Case {
        fs::path file;
        std::string failure_start;
    };
    const std::vector<Case> cases = {
        {folder / "a file" / "upload_ledger.sqlite3",
         "Cannot create the folder " + (folder / "a file").string() + " for the upload ledger: "},
        {folder / "a folder",
         "Cannot open the upload ledger " + (folder / "a folder").string() + ": "},
        {folder / "read-only.sqlite3",
         "Cannot open the upload ledger " + (folder / "read-only.sqlite3").string() + ": "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::string failure;
        // Permission bits do not stop root, so the read-only case depends on the attempt going
        // through run_bound_by_permissions(). Constructing the ledger must be enough to fail; no
        // record() is needed.
        testing::run_bound_by_permissions(
            [&] { failure = testing::failure_of([&] { UploadLedger{c.file}; }); });
        // Only the start is compared, because the reason after the colon comes from the system and
        // its wording varies.
        EXPECT_EQ(failure.substr(0, c.failure_start.size()), c.failure_start) << failure;
    }
    EXPECT_EQ(testing::read_file(folder / "a file"), "keep");
    EXPECT_TRUE(fs::is_directory(folder / "a folder" / "inside"));
    EXPECT_FALSE(fs::exists(folder / "a folder.damaged"));
    EXPECT_FALSE(fs::exists(folder / "read-only.sqlite3.damaged"));
    // add puts the write bit back and keeps the read bit, after which the old record must still be
    // found.
    fs::permissions(folder / "read-only.sqlite3", fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(UploadLedger(folder / "read-only.sqlite3").find("EVENT1", "a.jpg"),
              entry("EVENT1", "a.jpg", 1));
}

#ifndef _WIN32
TEST_F(UploadLedgerTest, OnlyItsOwnerCanReadTheFileAndItsJournal) {
    UploadLedger ledger(file);
    ledger.record(entry("EVENT1", "a.jpg", 1));
    // The -wal file carries recently written records, so it needs the same protection. It is there
    // only while the ledger is open, which is why the ledger stays in scope during the check.
    for (const fs::path& path : {file, beside("-wal")}) {
        SCOPED_TRACE(path);
        const fs::perms others = fs::perms::group_all | fs::perms::others_all;
        // Masks out the owner's bits: 0600 & 0077 is 0, while 0644 would leave 0044 and fail.
        EXPECT_EQ(fs::status(path).permissions() & others, fs::perms::none);
    }
}
#endif

// Upload threads of one program record at once, while a second program (the window beside
// lumora-upload) records into the same file and reads it.
TEST_F(UploadLedgerTest, ConcurrentRecordsFromThreadsAndProgramsAllLand) {
    UploadLedger ledger(file);
    // A second object on the same file stands in for the other program.
    UploadLedger other_program(file);
    constexpr int THREADS = 4;
    constexpr int PER_THREAD = 40;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            // Thread 0 writes through other_program and threads 1 to 3 share ledger, so both
            // sharing one object and competing for the file are covered.
            UploadLedger& target = t == 0 ? other_program : ledger;
            for (int i = 0; i < PER_THREAD; ++i) {
                const std::string name = std::to_string(t) + "_" + std::to_string(i) + ".jpg";
                target.record(entry("EVENT1", name, static_cast<std::uint64_t>(i)));
                // Looks through other_program whichever object wrote, so a record has to be
                // visible to the other side as soon as record() returns.
                EXPECT_TRUE(other_program.find("EVENT1", name).has_value()) << name;
            }
        });
    }
    for (auto& thread : threads) thread.join();

    UploadLedger reopened(file);
    for (int t = 0; t < THREADS; ++t) {
        for (int i = 0; i < PER_THREAD; ++i) {
            // The thread number keeps the names apart, so nothing is replaced and all 4 * 40 = 160
            // records must be found.
            const std::string name = std::to_string(t) + "_" + std::to_string(i) + ".jpg";
            EXPECT_EQ(reopened.find("EVENT1", name),
                      entry("EVENT1", name, static_cast<std::uint64_t>(i)));
        }
    }
}

}  // namespace
}  // namespace lumora
