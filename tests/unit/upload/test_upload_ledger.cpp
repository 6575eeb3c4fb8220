/*
 * Tries UploadLedger, the SQLite file that keeps name, size and digest of photos per event and
 * photographer. Tests write through record, read back through the lookups, and often open a second
 * ledger on the same file to tell what reached the disk from what one object still has queued.
 * Others first put something else at the path: an older or newer layout, foreign bytes, a file
 * that cannot be written. Opening then either converts the file, fails with a reason, or sets it
 * aside with a warning. Many blocks exist only to close a ledger or release a lock before the next
 * step.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <memory>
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

const std::string PAT = "pat@example.com";

// The digest is made from the size and the time is fixed, so the same arguments give an equal
// entry again: tests can rebuild what they recorded instead of keeping it. Entries of different
// size also differ in digest.
LedgerEntry entry(std::string event_code, std::string name, std::uint64_t size,
                  std::string email = PAT) {
    return {std::move(event_code),
            std::move(email),
            std::move(name),
            size,
            sha256_hex(std::to_string(size)),
            1'700'000'000};
}

class UploadLedgerTest : public ::testing::Test {
  protected:
    // Must stay declared before file, whose initialiser uses it.
    testing::TempFolder folder;
    // A folder that does not exist yet: the ledger makes it.
    const fs::path file = folder / "data" / "upload_ledger.sqlite3";

    // Appends to the file name itself rather than adding a path component: beside("-wal") is
    // upload_ledger.sqlite3-wal in the same folder.
    fs::path beside(const std::string& suffix) const {
        fs::path path = file;
        path += suffix;
        return path;
    }
};

// The first lookup runs on an empty ledger: a name that is not there is an empty optional, not a
// failure.
TEST_F(UploadLedgerTest, FindsWhatWasRecordedPerEventAndName) {
    UploadLedger ledger(file);
    EXPECT_EQ(ledger.warning(), "");
    EXPECT_EQ(ledger.find("EVENT1", PAT, "DSC_0001.jpg"), std::nullopt);

    const LedgerEntry first = entry("EVENT1", "DSC_0001.jpg", 4'200'000);
    const LedgerEntry other_event = entry("EVENT2", "DSC_0001.jpg", 17);
    ledger.record(first);
    ledger.record(other_event);
    EXPECT_EQ(ledger.find("EVENT1", PAT, "DSC_0001.jpg"), first);
    EXPECT_EQ(ledger.find("EVENT2", PAT, "DSC_0001.jpg"), other_event);
    // Names match exactly: the letter case and the event both count.
    EXPECT_EQ(ledger.find("EVENT1", PAT, "dsc_0001.jpg"), std::nullopt);
    EXPECT_EQ(ledger.find("event1", PAT, "DSC_0001.jpg"), std::nullopt);
    EXPECT_EQ(ledger.find("EVENT3", PAT, "DSC_0001.jpg"), std::nullopt);

    // A second camera's photo under the same name replaces the record, in its event only.
    const LedgerEntry replacement = entry("EVENT1", "DSC_0001.jpg", 5'100'000);
    ledger.record(replacement);
    EXPECT_EQ(ledger.find("EVENT1", PAT, "DSC_0001.jpg"), replacement);
    EXPECT_EQ(ledger.find("EVENT2", PAT, "DSC_0001.jpg"), other_event);
    // The sizes an event's photos have, for a look before any digest.
    ledger.record(entry("EVENT1", "DSC_0002.jpg", 17));
    // 17 comes from DSC_0002.jpg. The 4'200'000 of the first DSC_0001.jpg is gone, because its
    // replacement took over the record.
    EXPECT_EQ(ledger.sizes("EVENT1", PAT), (std::set<std::uint64_t>{17, 5'100'000}));
    EXPECT_EQ(ledger.sizes("EVENT2", PAT), (std::set<std::uint64_t>{17}));
    EXPECT_TRUE(ledger.sizes("EVENT3", PAT).empty());
}

// Two photographers sharing a computer account keep their own records of one event.
TEST_F(UploadLedgerTest, RecordsArePerPhotographer) {
    UploadLedger ledger(file);
    const std::string sam = "sam@example.com";
    const LedgerEntry pats = entry("EVENT1", "DSC_0001.jpg", 100);
    const LedgerEntry sams = entry("EVENT1", "DSC_0001.jpg", 200, sam);
    ledger.record(pats);
    ledger.record(sams);
    EXPECT_EQ(ledger.find("EVENT1", PAT, "DSC_0001.jpg"), pats);
    EXPECT_EQ(ledger.find("EVENT1", sam, "DSC_0001.jpg"), sams);
    // People type an address in any letter case.
    EXPECT_EQ(ledger.find("EVENT1", "Pat@Example.COM", "DSC_0001.jpg"), pats);
    EXPECT_EQ(ledger.find("EVENT1", "kim@example.com", "DSC_0001.jpg"), std::nullopt);
    EXPECT_EQ(ledger.find("EVENT1", "", "DSC_0001.jpg"), std::nullopt);
    EXPECT_EQ(ledger.sizes("EVENT1", sam), (std::set<std::uint64_t>{200}));
    ledger.record(entry("EVENT1", "DSC_0002.jpg", 300, sam));
    // The start time is inclusive: both of Sam's records bear the same second, so asking from that
    // second gives both and asking from the next one gives none.
    EXPECT_EQ(ledger.names_since("EVENT1", sam, pats.recorded_at),
              (std::set<std::string>{"DSC_0001.jpg", "DSC_0002.jpg"}));
    EXPECT_TRUE(ledger.names_since("EVENT1", sam, pats.recorded_at + 1).empty());
    EXPECT_EQ(ledger.names_since("EVENT1", PAT, 0), (std::set<std::string>{"DSC_0001.jpg"}));
    // Size and digest both match Sam's photo, yet Pat is not told of it: content is searched
    // within one photographer's records.
    EXPECT_THAT(ledger.find_content("EVENT1", PAT, 200, sams.sha256), ::testing::IsEmpty());
    EXPECT_THAT(ledger.find_content("EVENT1", sam, 200, sams.sha256), ::testing::ElementsAre(sams));

    // Looking up an empty address merely finds nothing, but recording under one fails. Only rows
    // converted from the first layout carry an empty address.
    EXPECT_NE(testing::failure_of([&] {
                  ledger.record(entry("EVENT1", "a.jpg", 1, ""));
              }).find("the record names no photographer"),
              std::string::npos);
}

// The first layout of the file, as the program wrote it before records knew the photographer.
void write_first_layout(const fs::path& file, int user_version) {
    sqlite3* database = nullptr;
    // ASSERT_EQ leaves only this function, not the test that called it, and it compiles only in a
    // function returning void.
    ASSERT_EQ(sqlite3_open(path_text(file).c_str(), &database), SQLITE_OK);
    // The key is event and name alone, with no email column, which is what the conversion has to
    // change. The version is a parameter so that the same table can also pass for a later layout.
    const std::string sql = R"sql(
        PRAGMA journal_mode = WAL;
        CREATE TABLE confirmed_photos (
            event_code TEXT NOT NULL,
            name TEXT NOT NULL,
            size INTEGER NOT NULL CHECK (size >= 0),
            sha256 TEXT NOT NULL CHECK (length(sha256) = 64 AND sha256 NOT GLOB '*[^0-9a-f]*'),
            recorded_at INTEGER NOT NULL,
            PRIMARY KEY (event_code, name)
        ) WITHOUT ROWID;
        PRAGMA application_id = 1280134215;
        PRAGMA user_version = )sql" +
                            std::to_string(user_version) +
                            R"sql(;
        INSERT INTO confirmed_photos VALUES
            ('EVENT1', 'DSC_0001.jpg', 100, ')sql" +
                            sha256_hex("100") + R"sql(', 1600000000),
            ('EVENT1', 'DSC_0002.jpg', 200, ')sql" +
                            sha256_hex("200") + R"sql(', 1600000001),
            ('EVENT2', 'DSC_0001.jpg', 300, ')sql" +
                            sha256_hex("300") + R"sql(', 1600000002);
    )sql";
    EXPECT_EQ(sqlite3_exec(database, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(database);
    sqlite3_close(database);
}

// Every row of the file as "event|email|name|size|digest|time", and its layout version.
std::vector<std::string> raw_rows(const fs::path& file, int* user_version) {
    sqlite3* database = nullptr;
    sqlite3_open(path_text(file).c_str(), &database);
    std::vector<std::string> rows;
    // sqlite3_exec takes a plain function pointer, so the lambda captures nothing and reaches the
    // vector through the fourth argument, handed back as out. Returning 0 asks for the next row;
    // any other value would stop the query.
    sqlite3_exec(
        database,
        "SELECT event_code || '|' || email || '|' || name || '|' || size || '|' || sha256 || '|' "
        "|| recorded_at FROM confirmed_photos ORDER BY event_code, email, name",
        [](void* out, int, char** values, char**) {
            static_cast<std::vector<std::string>*>(out)->emplace_back(values[0]);
            return 0;
        },
        &rows, nullptr);
    sqlite3_exec(
        database, "PRAGMA user_version",
        [](void* out, int, char** values, char**) {
            *static_cast<int*>(out) = std::stoi(values[0]);
            return 0;
        },
        user_version, nullptr);
    sqlite3_close(database);
    return rows;
}

// Records of the first layout are kept, under no photographer: they never decide for anyone.
TEST_F(UploadLedgerTest, AFirstLayoutLedgerMovesToThePhotographersKeyKeepingItsRecords) {
    // SQLite creates a missing file but not a missing folder, and here the file is made before any
    // ledger could make the folder.
    fs::create_directories(file.parent_path());
    write_first_layout(file, 1);
    {
        UploadLedger ledger(file);
        EXPECT_EQ(ledger.warning(), "");
        EXPECT_EQ(ledger.find("EVENT1", PAT, "DSC_0001.jpg"), std::nullopt);
        EXPECT_TRUE(ledger.sizes("EVENT1", PAT).empty());
        EXPECT_THAT(ledger.find_content("EVENT1", PAT, 100, sha256_hex("100")),
                    ::testing::IsEmpty());
        // Same event and name as an old row, but the photographer is part of the key now, so
        // nothing is replaced: the rows below show both, with sizes 100 and 7.
        ledger.record(entry("EVENT1", "DSC_0001.jpg", 7));
        EXPECT_EQ(ledger.find("EVENT1", PAT, "DSC_0001.jpg"), entry("EVENT1", "DSC_0001.jpg", 7));
    }
    UploadLedger reopened(file);  // already moved: opened as it is
    EXPECT_EQ(reopened.warning(), "");
    int version = 0;
    // Read past the ledger, since its lookups would not show rows without a photographer. The
    // empty address sorts first within an event.
    EXPECT_THAT(raw_rows(file, &version),
                ::testing::ElementsAre(
                    "EVENT1||DSC_0001.jpg|100|" + sha256_hex("100") + "|1600000000",
                    "EVENT1||DSC_0002.jpg|200|" + sha256_hex("200") + "|1600000001",
                    "EVENT1|" + PAT + "|DSC_0001.jpg|7|" + sha256_hex("7") + "|1700000000",
                    "EVENT2||DSC_0001.jpg|300|" + sha256_hex("300") + "|1600000002"));
    EXPECT_EQ(version, 2);
}

// A ledger a newer version of the program wrote is neither changed nor moved aside.
TEST_F(UploadLedgerTest, ALedgerOfANewerVersionIsLeftAlone) {
    fs::create_directories(file.parent_path());
    // Version 9 is above 2, the version the ledger gives its own files, and that alone marks the
    // file as newer.
    write_first_layout(file, 9);
    int version = 0;
    const std::vector<std::string> before = raw_rows(file, &version);
    EXPECT_NE(testing::failure_of([&] {
                  // The braces matter: UploadLedger(file); as a statement would declare a variable
                  // named file instead of opening the ledger.
                  UploadLedger{file};
              }).find("a newer version of this program wrote it"),
              std::string::npos);
    EXPECT_EQ(raw_rows(file, &version), before);
    EXPECT_EQ(version, 9);
    EXPECT_FALSE(fs::exists(beside(".damaged")));
}

// Another program holding the write lock (a transaction left open).
class WriteLock {
  public:
    // BEGIN IMMEDIATE takes the write lock at once, whereas a plain BEGIN would wait for the first
    // write and so lock nothing here.
    explicit WriteLock(const fs::path& file) {
        sqlite3_open(path_text(file).c_str(), &database_);
        EXPECT_EQ(sqlite3_exec(database_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    ~WriteLock() { sqlite3_close(database_); }  // ends the transaction
    // A copy would close the same connection a second time.
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

  private:
    sqlite3* database_ = nullptr;
};

TEST_F(UploadLedgerTest, ALockedFileQueuesRecordsThatLookupsSeeAtOnce) {
    // Held by pointer so that the test can choose when the ledger closes, which is when its queue
    // gets a last chance to be written.
    auto ledger = std::make_unique<UploadLedger>(file);
    const LedgerEntry old_a = entry("EVENT1", "a.jpg", 1);
    ledger->record(old_a);
    const LedgerEntry a = entry("EVENT1", "a.jpg", 2);
    const LedgerEntry b = entry("EVENT1", "b.jpg", 3);
    {
        auto lock = std::make_unique<WriteLock>(file);
        // record returns false when the entry was only queued and true when it was written. A
        // locked file is thus no failure, and the caller can go on.
        EXPECT_FALSE(ledger->record(a));
        EXPECT_FALSE(ledger->record(b));
        EXPECT_EQ(ledger->queued(), 2u);
        EXPECT_FALSE(ledger->flush());
        // The queue is the newest word on its names.
        EXPECT_EQ(ledger->find("EVENT1", PAT, "a.jpg"), a);
        EXPECT_EQ(ledger->find("EVENT1", "PAT@example.com", "b.jpg"), b);
        // The file still holds a.jpg with size 1, but the queued record of that name hides it, so
        // the old content is no longer found.
        EXPECT_THAT(ledger->find_content("EVENT1", PAT, 1, old_a.sha256), ::testing::IsEmpty());
        EXPECT_THAT(ledger->find_content("EVENT1", PAT, 3, b.sha256), ::testing::ElementsAre(b));
        // Here the replaced size 1 does stay: the file's sizes and the queue's 2 and 3 are simply
        // joined. The set may therefore name a size no current record has, and a match in it is
        // only a reason to look closer.
        EXPECT_EQ(ledger->sizes("EVENT1", PAT), (std::set<std::uint64_t>{1, 2, 3}));
        // A second ledger knows the file but not the first one's queue. This also shows that a
        // ledger can be opened and read while another connection holds the write lock.
        EXPECT_EQ(UploadLedger(file).find("EVENT1", PAT, "b.jpg"), std::nullopt);

        lock.reset();
        EXPECT_TRUE(ledger->flush());
        EXPECT_EQ(ledger->queued(), 0u);
        EXPECT_EQ(UploadLedger(file).find("EVENT1", PAT, "a.jpg"), a);
        EXPECT_EQ(UploadLedger(file).find("EVENT1", PAT, "b.jpg"), b);
    }
    // What is still queued when the ledger closes is written then, if the file can be had.
    const LedgerEntry c = entry("EVENT1", "c.jpg", 4);
    {
        const WriteLock lock(file);
        EXPECT_FALSE(ledger->record(c));
    }
    // The lock above has ended with its block, so the closing ledger can write c.jpg.
    ledger.reset();
    EXPECT_EQ(UploadLedger(file).find("EVENT1", PAT, "c.jpg"), c);
}

// The size lies just under SQLite's largest integer, 2^63 - 1 or about 9.22 * 10^18, and the time
// is past the signed 32-bit limit of 2'147'483'647. Cut to 32 bits, neither would come back equal.
TEST_F(UploadLedgerTest, RecordsOutlastTheProgramWithTheirFullValues) {
    // Sizes past 4 GiB and late times must come back whole.
    LedgerEntry large = entry("EVENT1", "panorama.tif", 9'000'000'000'000'000'000ull);
    large.recorded_at = 4'102'444'800;  // 2100-01-01
    {
        UploadLedger ledger(file);
        ledger.record(large);
        ledger.record(entry("EVENT1", "a.jpg", 1));
    }
    UploadLedger reopened(file);
    EXPECT_EQ(reopened.warning(), "");
    EXPECT_EQ(reopened.find("EVENT1", PAT, "panorama.tif"), large);
    EXPECT_EQ(reopened.find("EVENT1", PAT, "a.jpg"), entry("EVENT1", "a.jpg", 1));
}

// Photo names are outside input: quotes, wildcards and SQL must be stored and matched as text.
TEST_F(UploadLedgerTest, NamesAreTextNeverSqlNorPatterns) {
    // A quote would end an SQL string, % and _ are wildcards of LIKE, and * ? [ are those of GLOB.
    // The empty name is a key like the others.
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
        // The index serves as size, and so sets the digest too: if two names were taken for one
        // another, the comparison below would show it. The event code has a quote of its own.
        for (std::size_t i = 0; i < names.size(); ++i) ledger.record(entry("EV'1", names[i], i));
    }
    UploadLedger ledger(file);
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(ledger.find("EV'1", PAT, names[i]), entry("EV'1", names[i], i));
    }
    // Names a LIKE or GLOB pattern would match.
    for (const char* neighbour : {"1000.jpg", "a", "back\\slashxy[.jpg", "EV'1"}) {
        // As LIKE patterns, 100%.jpg would match 1000.jpg and _ would match a. The last neighbour
        // is the event code, which must not be found as a name.
        EXPECT_EQ(ledger.find("EV'1", PAT, neighbour), std::nullopt) << neighbour;
    }
}

// The three digests are in upper case, one digit short, and empty. Such a record fails outright
// instead of being queued, since a later try could not succeed either.
TEST_F(UploadLedgerTest, ADigestThatCouldNeverMatchIsRefused) {
    UploadLedger ledger(file);
    for (const std::string& digest : {std::string(64, 'A'), std::string(63, 'a'), std::string()}) {
        LedgerEntry bad = entry("EVENT1", "a.jpg", 1);
        bad.sha256 = digest;
        EXPECT_NE(testing::failure_of([&] {
                      ledger.record(bad);
                  }).find("Cannot write to the upload ledger"),
                  std::string::npos)
            << digest;
    }
    // Lookups read the queue as well as the file, so this shows that the refused records stayed in
    // neither.
    EXPECT_EQ(ledger.find("EVENT1", PAT, "a.jpg"), std::nullopt);
}

// A real ledger of a few pages, closed, its first part kept.
std::string truncated_ledger(const fs::path& scratch) {
    {
        // The ledger has to close before the file is read: until then rows may still be in the
        // -wal file beside it, and the bytes read would lack them.
        UploadLedger ledger(scratch);
        for (int i = 0; i < 400; ++i) ledger.record(entry("EVENT1", "IMG_" + std::to_string(i), i));
    }
    const std::string bytes = testing::read_file(scratch);
    // The SQLite header is at the very start and survives the cut, so the file still looks like a
    // database although its later pages are gone.
    return bytes.substr(0, bytes.size() / 2);
}

// This file is sound SQLite but has neither the ledger's table nor its application id, so being
// readable as a database is not enough to be taken for a ledger.
std::string sqlite_file_of_another_program(const fs::path& scratch) {
    sqlite3* database = nullptr;
    sqlite3_open(path_text(scratch).c_str(), &database);
    sqlite3_exec(database, "CREATE TABLE photos (name TEXT); INSERT INTO photos VALUES ('a.jpg')",
                 nullptr, nullptr, nullptr);
    sqlite3_close(database);
    return testing::read_file(scratch);
}

// The fixed seed gives the same bytes in every run, so a failure can be repeated.
std::string random_bytes(std::size_t count) {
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
        // A new folder for each case keeps the plain .damaged name free, which the exact warning
        // below depends on.
        testing::TempFolder case_folder;
        const fs::path damaged = case_folder / "upload_ledger.sqlite3";
        const std::string bytes = c.bytes(case_folder / "scratch.sqlite3");
        testing::write_file(damaged, bytes);

        {
            UploadLedger ledger(damaged);
            const fs::path aside = case_folder / "upload_ledger.sqlite3.damaged";
            EXPECT_EQ(ledger.warning(), "The upload ledger " + damaged.string() +
                                            " could not be read, so it was moved to " +
                                            aside.string() + " and a new one was started.");
            // Compared inside EXPECT_TRUE so that a mismatch does not print the whole binary
            // content.
            EXPECT_TRUE(testing::read_file(aside) == bytes) << "the moved file was changed";
            EXPECT_EQ(ledger.find("EVENT1", PAT, "IMG_1"), std::nullopt);
            ledger.record(entry("EVENT1", "IMG_1", 1));
        }
        // The warning belongs to the opening that moved the file. The next one finds a proper
        // ledger and has nothing to tell.
        UploadLedger reopened(damaged);
        EXPECT_EQ(reopened.warning(), "");
        EXPECT_EQ(reopened.find("EVENT1", PAT, "IMG_1"), entry("EVENT1", "IMG_1", 1));
    }
}

// Files set aside earlier are not overwritten: with .damaged and .damaged-2 taken, the next free
// name is .damaged-3.
TEST_F(UploadLedgerTest, TheFileMovedAsideTakesTheFirstFreeName) {
    testing::write_file(beside(".damaged"), "older");
    testing::write_file(beside(".damaged-2"), "old");
    testing::write_file(file, "not a ledger at all");

    UploadLedger ledger(file);
    // The word after the path makes sure that the name ends there, so .damaged-31 would not pass
    // for .damaged-3.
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
        // Made and closed while the folder still lets it be written, so that a valid ledger with
        // one record is there to be locked down.
        UploadLedger ledger(folder / "read-only.sqlite3");
        ledger.record(entry("EVENT1", "a.jpg", 1));
    }
    // Without an option this replaces all permission bits, leaving the owner only reading; the
    // later call uses add and keeps them.
    fs::permissions(folder / "read-only.sqlite3", fs::perms::owner_read);

    struct Case {
        fs::path file;
        std::string failure_start;
    };
    // Three ways to fail: a plain file stands where the parent folder should be, the path itself
    // is a folder, and the file can be read but not written. Only the text up to the colon is
    // compared, as what follows is the detail of the cause.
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
        testing::run_bound_by_permissions(
            [&] { failure = testing::failure_of([&] { UploadLedger{c.file}; }); });
        EXPECT_EQ(failure.substr(0, c.failure_start.size()), c.failure_start) << failure;
    }
    EXPECT_EQ(testing::read_file(folder / "a file"), "keep");
    EXPECT_TRUE(fs::is_directory(folder / "a folder" / "inside"));
    EXPECT_FALSE(fs::exists(folder / "a folder.damaged"));
    // A ledger that cannot be written is not treated as damaged. Moving it aside would lose sight
    // of good records over a mere permission.
    EXPECT_FALSE(fs::exists(folder / "read-only.sqlite3.damaged"));
    fs::permissions(folder / "read-only.sqlite3", fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(UploadLedger(folder / "read-only.sqlite3").find("EVENT1", PAT, "a.jpg"),
              entry("EVENT1", "a.jpg", 1));
}

#ifndef _WIN32
// The ledger stays open during the check because SQLite normally removes the -wal file when the
// last connection closes. If a file were missing the check would fail too, as its permissions are
// then perms::unknown, which has these bits set.
TEST_F(UploadLedgerTest, OnlyItsOwnerCanReadTheFileAndItsJournal) {
    UploadLedger ledger(file);
    ledger.record(entry("EVENT1", "a.jpg", 1));
    for (const fs::path& path : {file, beside("-wal")}) {
        SCOPED_TRACE(path);
        const fs::perms others = fs::perms::group_all | fs::perms::others_all;
        EXPECT_EQ(fs::status(path).permissions() & others, fs::perms::none);
    }
}
#endif

// Upload threads of one program record at once, while a second program (the window beside
// lumora-upload) records into the same file and reads it.
TEST_F(UploadLedgerTest, ConcurrentRecordsFromThreadsAndProgramsAllLand) {
    // The two objects have separate connections and queues. Thread 0 uses other_program while
    // threads 1 to 3 share ledger, so the test covers both threads inside one object and two
    // writers on one file.
    UploadLedger ledger(file);
    UploadLedger other_program(file);
    constexpr int THREADS = 4;
    constexpr int PER_THREAD = 40;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            UploadLedger& target = t == 0 ? other_program : ledger;
            for (int i = 0; i < PER_THREAD; ++i) {
                // The thread number in the name keeps all 4 * 40 = 160 names apart, so no record
                // can replace another and each must be found at the end.
                const std::string name = std::to_string(t) + "_" + std::to_string(i) + ".jpg";
                // Written at once unless the other program held the file a moment too long.
                if (target.record(entry("EVENT1", name, static_cast<std::uint64_t>(i)))) {
                    // Asked only after a record that was written, since one still in ledger's
                    // queue could not be seen from the other object. It also makes all four
                    // threads read other_program while thread 0 records through it.
                    EXPECT_TRUE(other_program.find("EVENT1", PAT, name).has_value()) << name;
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // After the joins nobody competes for the file, so whatever either object still has queued
    // must go in now.
    EXPECT_TRUE(ledger.flush());
    EXPECT_TRUE(other_program.flush());

    // A third ledger has no queue of its own, so what it finds is what really reached the file.
    UploadLedger reopened(file);
    for (int t = 0; t < THREADS; ++t) {
        for (int i = 0; i < PER_THREAD; ++i) {
            const std::string name = std::to_string(t) + "_" + std::to_string(i) + ".jpg";
            EXPECT_EQ(reopened.find("EVENT1", PAT, name),
                      entry("EVENT1", name, static_cast<std::uint64_t>(i)));
        }
    }
}

}  // namespace
}  // namespace lumora
