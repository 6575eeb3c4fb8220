#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/common/errors.h"
#include "core/net/failure_kind.h"
#include "core/upload/drive_download.h"
#include "core/upload/drive_import.h"
#include "core/upload/drive_record.h"
#include "core/upload/temp_folder.h"
#include "support/temp_folder.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

// Returns the message of a Failure, or an empty string when nothing was thrown, so callers compare
// with "" to see whether the action failed. Exceptions of other types pass through and fail the
// test.
std::string failure_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const Failure& failure) {
        return failure.what();
    }
    return "";
}

// A retry finds the failed records again by the names the import reported them under: a failed
// download by its display name, a failed upload by its local path (separators made "/").
TEST(DriveRecordNames, RecordsNamedForARetry) {
    const std::vector<DriveRecord> records = read_drive_records(Json::parse(R"([
        {"file_id": "1", "relative_path": "day1/a.jpg"},
        {"file_id": "2", "relative_path": "day1\\b.jpg"},
        {"file_id": "3", "name": "c.jpg"},
        {"file_id": "4", "relative_path": 7.5e300},
        {"file_id": "5", "relative_path": ["not", "text"]}
    ])"));
    const std::vector<DriveRecord> named =
        drive_records_named(records, {"day1/a.jpg", "day1/b.jpg", "["});
    ASSERT_EQ(named.size(), 2u);
    EXPECT_EQ(named[0].file_id, "1");
    EXPECT_EQ(named[1].file_id, "2");
    EXPECT_TRUE(drive_records_named(records, {}).empty());
}

TEST(DriveRecordNames, DisplayAndLocalPathFallBackInOrder) {
    struct Case {
        Json record;
        std::string display;
        std::string local;
    };
    const Case cases[] = {
        {{{"relative_path", "sub\\IMG_1.jpg"}, {"name", "IMG_1.jpg"}},
         "sub\\IMG_1.jpg",
         "sub/IMG_1.jpg"},
        {{{"relative_path", ""}, {"name", "b.png"}}, "b.png", "b.png"},
        {{{"relative_path", nullptr}, {"name", "b.png"}}, "b.png", "b.png"},
        {{{"file_id", "x"}}, "photo", "photo.jpg"},
        {{{"name", ""}}, "photo", "photo.jpg"},
        {{{"relative_path", 17}}, "17", "17"},
        {Json::array(), "photo", "photo.jpg"},
    };
    for (const auto& c : cases) {
        const DriveRecord record = read_drive_record(c.record);
        EXPECT_EQ(record.display_name, c.display) << c.record.dump();
        EXPECT_EQ(record.local_path, c.local) << c.record.dump();
    }
    const DriveRecord not_text = read_drive_record({{"relative_path", {{"a", 1}}}});
    EXPECT_FALSE(not_text.local_path);
    EXPECT_TRUE(not_text.refused);
}

TEST(DriveRecordSize, WholeNumbersFractionsTextsAndStandIn) {
    struct Case {
        Json size;
        long long bytes;
    };
    const Case cases[] = {
        {1234, 1234},
        {12.9, 12},
        {"4096", 4096},
        {" 4096 ", 4096},
        {nullptr, UNREPORTED_DRIVE_FILE_SIZE},
        {"", UNREPORTED_DRIVE_FILE_SIZE},
        {0, UNREPORTED_DRIVE_FILE_SIZE},
        {0.4, UNREPORTED_DRIVE_FILE_SIZE},
        {"0", UNREPORTED_DRIVE_FILE_SIZE},
        {"99999999999999999999999", 9223372036854775807LL},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_drive_record({{"size", c.size}}).size(), c.bytes) << c.size.dump();
    }
    EXPECT_EQ(read_drive_record({{"name", "a.jpg"}}).size(), UNREPORTED_DRIVE_FILE_SIZE);

    for (const Json& odd :
         {Json("12.5"), Json("abc"), Json("1e6"), Json(true), Json("12 34"), Json::array({1})}) {
        const DriveRecord record =
            read_drive_record({{"file_id", "1"}, {"name", "a.jpg"}, {"size", odd}});
        EXPECT_NE(record.refused.value_or(""), "") << odd.dump();
    }
}

TEST(DriveRecordPath, UnsafePathsAreRefused) {
    // Covers absolute paths, drive letters with and without a slash, any ".." part even where the
    // path would stay inside, and paths whose last part names no file.
    const char* refused[] = {"/etc/passwd.jpg",
                             "//server/share/a.jpg",
                             "C:/x.jpg",
                             "c:x.jpg",
                             "../x.jpg",
                             "a/../../x.jpg",
                             "a/..",
                             "sub/",
                             ".",
                             "a/."};
    for (const char* path : refused) {
        EXPECT_NE(failure_of([&] { checked_relative_path(path); }), "") << path;
    }
    // The explicit length of 7 keeps the zero byte in the string; built from the literal alone, it
    // would end after "a" and be an ordinary name.
    EXPECT_NE(failure_of([] { checked_relative_path(std::string("a\0b.jpg", 7)); }), "");
    // Empty and "." parts in the middle are dropped, not refused.
    EXPECT_EQ(checked_relative_path("sub//./IMG_1.jpg"), "sub/IMG_1.jpg");
    // Two dots are refused only as a whole path part, not inside a file name.
    EXPECT_EQ(checked_relative_path("a..b.jpg"), "a..b.jpg");
}

// A failure that holds a retry marker would be retried with waits; none of these may.
TEST(DriveRecordMessages, OddRecordsFailWithoutRetryMarkers) {
    const auto refused = [](const Json& entry) {
        return read_drive_record(entry).refused.value_or("");
    };
    std::vector<std::string> messages = {
        refused({{"file_id", "1"}, {"size", "timeout"}}),
        refused({{"name", "a.jpg"}}),
        refused({{"file_id", ""}}),
        refused({{"file_id", {{"x", 1}}}}),
        refused(Json("text")),
        failure_of([] { checked_relative_path("/ssl/timeout.jpg"); }),
        failure_of([] { checked_relative_path("C:/x.jpg"); }),
        failure_of([] { checked_relative_path("../x.jpg"); }),
        failure_of([] { checked_relative_path("sub/"); }),
        refused({{"file_id", "1"}, {"relative_path", true}}),
    };
    for (const auto& message : messages) {
        EXPECT_FALSE(message.empty());
        EXPECT_EQ(message_failure_kind(message), FailureKind::permanent) << message;
    }
    EXPECT_NE(messages[1].find("file_id"), std::string::npos) << messages[1];
}

// A malformed scan is refused as a whole when it is read, with words that say what is wrong; odd
// records are not: each is kept with its own reason and fails alone.
TEST(DriveScanRead, MalformedScansAreRefusedWhenRead) {
    struct Case {
        Json answer;
        std::string refusal;  // empty: read
    };
    const Case cases[] = {
        {Json::array({1, 2}), "other than a JSON object"},
        {Json("text"), "other than a JSON object"},
        {nullptr, "other than a JSON object"},
        {{{"images", "IMG_1.jpg"}}, "\"images\" is not a list"},
        {{{"images", Json::object()}}, "\"images\" is not a list"},
        {{{"images", 3}}, "\"images\" is not a list"},
        {{{"folder_name", Json::object()}}, "\"folder_name\" that is not text"},
        {{{"folder_name", Json::array({"a"})}}, "\"folder_name\" that is not text"},
        {{{"service_account_email", Json::array()}}, "\"service_account_email\" that is not text"},
        {Json::object(), ""},
        {{{"images", nullptr}, {"folder_name", nullptr}}, ""},
        {{{"folder_name", 2024}, {"images", Json::array()}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.dump());
        std::string message;
        try {
            read_drive_scan(c.answer);
        } catch (const Failure& failure) {
            message = failure.what();
        }
        if (c.refusal.empty()) {
            EXPECT_EQ(message, "");
        } else {
            EXPECT_NE(message.find(c.refusal), std::string::npos) << message;
        }
    }
    EXPECT_EQ(read_drive_scan({{"folder_name", 2024}}).folder_name, "2024");

    const DriveScan scan = read_drive_scan(Json::parse(R"({"images": [
        "text",
        {"file_id": "", "name": "a.jpg"},
        {"file_id": "3", "relative_path": "../b.jpg"},
        {"file_id": 4, "relative_path": "sub\\c.jpg", "size": "2048"}
    ]})"));
    ASSERT_EQ(scan.images.size(), 4u);
    EXPECT_NE(scan.images[0].refused.value_or("").find("not a JSON object"), std::string::npos);
    EXPECT_NE(scan.images[1].refused.value_or("").find("without a file_id"), std::string::npos);
    EXPECT_NE(scan.images[2].refused.value_or("").find("\"..\""), std::string::npos);
    const DriveRecord& good = scan.images[3];
    EXPECT_FALSE(good.refused);
    EXPECT_EQ(good.file_id, 4);  // sent back as listed
    EXPECT_EQ(good.safe_path, "sub/c.jpg");
    EXPECT_EQ(good.listed_size, 2048);
}

TEST(DriveRecordBaseName, SlashEverywhereBackslashOnWindowsOnly) {
    EXPECT_EQ(drive_base_name("sub/IMG_1.jpg"), "IMG_1.jpg");
    EXPECT_EQ(drive_base_name("IMG_1.jpg"), "IMG_1.jpg");
    EXPECT_EQ(drive_base_name(""), "");
#if defined(_WIN32)
    EXPECT_EQ(drive_base_name("sub\\IMG_1.jpg"), "IMG_1.jpg");
#else
    // Elsewhere a backslash is an ordinary character in a file name, so the whole text is the
    // name.
    EXPECT_EQ(drive_base_name("sub\\IMG_1.jpg"), "sub\\IMG_1.jpg");
#endif
}

// Records made from the same path also share their file_id, so the tests below can tell them apart
// only by position.
Json record(const std::string& path) {
    return {{"file_id", "id-" + path}, {"relative_path", path}};
}

TEST(DriveStoragePaths, SharedPathsGetFreeNamesInRecordOrder) {
    struct Case {
        std::vector<Json> records;
        std::vector<std::optional<std::string>> stored;
    };
    const Case cases[] = {
        {{record("IMG_1.jpg"), record("IMG_1.jpg"), record("IMG_1.jpg")},
         {"IMG_1.jpg", "IMG_1 (2).jpg", "IMG_1 (3).jpg"}},
        // A later record keeps its own name; the duplicate moves past it.
        {{record("IMG_1.jpg"), record("IMG_1.jpg"), record("IMG_1 (2).jpg")},
         {"IMG_1.jpg", "IMG_1 (3).jpg", "IMG_1 (2).jpg"}},
        // Backslashes and "./" name the same file; the free name stays in the same folder.
        {{record("sub/a.png"), record("sub\\a.png"), record("./sub/a.png")},
         {"sub/a.png", "sub/a (2).png", "sub/a (3).png"}},
        {{record("noext"), record("noext")}, {"noext", "noext (2)"}},
        // A file where another record needs a folder: the file's name moves.
        {{record("a/b.jpg"), record("a")}, {"a/b.jpg", "a (2)"}},
        // Records that fail before any transfer reserve nothing.
        {{record("../x.jpg"), Json{{"relative_path", "x.jpg"}}, record("x.jpg")},
         {std::nullopt, std::nullopt, "x.jpg"}},
        {{Json{{"file_id", "1"}}, Json{{"file_id", "2"}}}, {"photo.jpg", "photo (2).jpg"}},
    };
    for (const auto& c : cases) {
        std::vector<DriveRecord> records;
        for (const Json& entry : c.records) records.push_back(read_drive_record(entry));
        EXPECT_EQ(assign_storage_paths(records), c.stored) << Json(c.records).dump();
    }
}

#if defined(_WIN32) || defined(__APPLE__)
TEST(DriveStoragePaths, LetterCaseIsOneFileOnCaseInsensitiveSystems) {
    EXPECT_EQ(assign_storage_paths(
                  {read_drive_record(record("IMG_1.JPG")), read_drive_record(record("img_1.jpg"))}),
              (std::vector<std::optional<std::string>>{"IMG_1.JPG", "img_1 (2).jpg"}));
}
#endif

TEST(TemporaryDownloadFolder, MadeUnderTmpdirAndRemovedOnEveryWayOut) {
    testing::TempFolder tmpdir;
    const char* old = std::getenv("TMPDIR");
    // Copied because setenv may invalidate the pointer from getenv. After that, old serves only to
    // tell whether the variable was set.
    const std::string saved = old ? old : "";
    setenv("TMPDIR", tmpdir.path().c_str(), 1);

    fs::path first;
    {
        TemporaryFolder folder("lumo-drive-");
        first = folder.path();
        EXPECT_EQ(first.parent_path(), tmpdir.path());
        // Searching backward from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(first.filename().string().rfind("lumo-drive-", 0), 0u);
        EXPECT_TRUE(fs::is_directory(first));
        TemporaryFolder second("lumo-drive-");
        EXPECT_NE(second.path(), first);
        // Puts a file in a subfolder, so remove has to delete a whole tree and not just an empty
        // folder.
        testing::write_file(first / "sub" / "a.jpg", "x");
        // After this the destructor still runs at the end of the block and has to cope with a
        // folder that is already gone.
        folder.remove();
        EXPECT_FALSE(fs::exists(first));
    }
    {
        TemporaryFolder folder("lumo-drive-");
        first = folder.path();
        testing::write_file(first / "a.jpg", "x");
    }
    EXPECT_FALSE(fs::exists(first));
    // Also covers the second folder of the first block, which was removed by its destructor alone.
    EXPECT_TRUE(fs::is_empty(tmpdir.path()));

    // A TMPDIR that does not exist must fail and not lead to a folder somewhere else.
    setenv("TMPDIR", (tmpdir / "does-not-exist").c_str(), 1);
    EXPECT_NE(failure_of([] { TemporaryFolder folder("lumo-drive-"); }), "");
    // Unset and empty are different states, so a variable that was absent is removed again, not
    // set to "".
    if (old) {
        setenv("TMPDIR", saved.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
}

// Photos of an import sharing a file name are named by their paths: the first is sent, the later
// ones are not; a record whose path cannot be read leaves the pairs to the import.
TEST(DriveSameNames, NamesTheSentAndTheLaterPhotoByTheirPaths) {
    const Json entries = Json::array({{{"relative_path", "day1/DSC_0012.jpg"}},
                                      {{"relative_path", "day2/DSC_0012.jpg"}},
                                      {{"name", "other.jpg"}}});
    const auto pairs = drive_same_names(read_drive_records(entries));
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].first, "day1/DSC_0012.jpg");
    EXPECT_EQ(pairs[0].second, "day2/DSC_0012.jpg");

    Json unreadable = entries;
    unreadable.push_back({{"relative_path", true}});
    EXPECT_TRUE(drive_same_names(read_drive_records(unreadable)).empty());
}

}  // namespace
}  // namespace lumora
