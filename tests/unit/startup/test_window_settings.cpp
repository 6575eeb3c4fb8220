// The window's own settings file: where the next folder chooser opens, kept across runs beside
// the preferences file; a damaged or missing file simply holds nothing.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/common/errors.h"
#include "core/startup/window_settings.h"
#include "support/temp_folder.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// Only the file name is replaced; the folder is taken from the preferences path, so the two files
// move together.
TEST(WindowSettings, LivesBesideThePreferencesFile) {
    EXPECT_EQ(window_settings_file(fs::path("/data/Lumora/PhotographerUpload/upload_prefs.json")),
              fs::path("/data/Lumora/PhotographerUpload/window_settings.json"));
}

TEST(WindowSettings, AWrittenFolderIsReadBackAndThePreferencesFileIsLeftAlone) {
    TempFolder folder("lumora-window-settings");
    const std::string prefs = "{\n  \"event_code\": \"12345678\",\n  \"email\": \"a@b.c\"\n}";
    testing::write_file(folder / "upload_prefs.json", prefs);
    const fs::path file = window_settings_file(folder / "upload_prefs.json");
    // The paths test the JSON round trip: letters outside ASCII with a space, a quote and a
    // backslash that need escaping, and an empty path that must come back empty. Each write
    // replaces the previous one in the same file.
    for (const fs::path& chosen :
         {fs::path("/home/ana/Événement 結婚式"), fs::path("/tmp/a\"b\\c"), fs::path()}) {
        SCOPED_TRACE(chosen.string());
        write_window_settings(file, WindowSettings{chosen, std::nullopt});
        EXPECT_EQ(read_window_settings(file).last_folder, chosen);
    }
    EXPECT_EQ(testing::read_file(folder / "upload_prefs.json"), prefs);
    // A leftover .tmp file would mean a write had not been completed by moving its temporary file
    // into place.
    EXPECT_FALSE(fs::exists(folder / "window_settings.json.tmp"));
}

TEST(WindowSettings, DamagedOrMissingFilesHoldNothing) {
    // Covers text that is not JSON, JSON of the wrong shape, a value of the wrong type, a missing
    // key and the byte 0xff, which is never valid in UTF-8. All give an empty folder without
    // throwing.
    const std::vector<std::string> damaged = {
        "",
        "not json",
        "[\"/home/ana\"]",
        "{\"last_folder\": 12}",
        "{\"last_folder\": null}",
        "{\"other\": \"/home/ana\"}",
        "{\"last_folder\": \"/home/ana\"",  // cut short
        std::string("{\"last_folder\": \"/home/\xff\"}"),
    };
    for (const std::string& bytes : damaged) {
        SCOPED_TRACE(bytes);
        EXPECT_TRUE(parse_window_settings(bytes).last_folder.empty());
    }
    TempFolder folder("lumora-window-settings");
    EXPECT_TRUE(read_window_settings(folder / "window_settings.json").last_folder.empty());
    // A folder where the file should be is unreadable, not an error.
    fs::create_directories(folder / "window_settings.json");
    EXPECT_TRUE(read_window_settings(folder / "window_settings.json").last_folder.empty());
}

TEST(WindowSettings, TheSpeedLimitIsKeptBesideTheFolderAndEachStandsAlone) {
    TempFolder folder("lumora-window-settings");
    const fs::path file = folder / "window_settings.json";
    // A limit of 0 and no limit at all are different stored states: 0 must read back as 0, and the
    // empty optional as empty.
    for (const std::optional<double> limit :
         {std::optional<double>(2.5), std::optional<double>(0), std::optional<double>()}) {
        write_window_settings(file, WindowSettings{"/home/ana", limit});
        EXPECT_EQ(read_window_settings(file).upload_speed_limit_mb, limit);
        EXPECT_EQ(read_window_settings(file).last_folder, fs::path("/home/ana"));
    }
    // One unusable value does not discard the rest: the number 12 is no folder, yet the limit of
    // 1.5 beside it is still read.
    const WindowSettings no_folder =
        parse_window_settings("{\"last_folder\": 12, \"upload_speed_limit_mb\": 1.5}");
    EXPECT_TRUE(no_folder.last_folder.empty());
    EXPECT_EQ(no_folder.upload_speed_limit_mb, 1.5);
    // A negative number or a number written as a string counts as not set, rather than being
    // converted.
    for (const char* bad :
         {"{\"upload_speed_limit_mb\": -1}", "{\"upload_speed_limit_mb\": \"2\"}"}) {
        EXPECT_EQ(parse_window_settings(bad).upload_speed_limit_mb, std::nullopt) << bad;
    }
}

// Reading forgives damage, but writing reports it by throwing, so a choice that was not saved does
// not pass unnoticed.
TEST(WindowSettings, AFailedWriteSaysWhichFileAndWhy) {
    TempFolder folder("lumora-window-settings");
    // The parent folder is deliberately not created. The write must not create it either, so the
    // system's own "No such file or directory" is the expected reason.
    const fs::path file = folder / "missing" / "window_settings.json";
    try {
        write_window_settings(file, WindowSettings{"/home/ana", std::nullopt});
        FAIL() << "no failure";
    } catch (const Failure& failure) {
        const std::string message = failure.what();
        EXPECT_NE(message.find("No such file or directory"), std::string::npos) << message;
        EXPECT_NE(message.find("window_settings.json"), std::string::npos) << message;
    }
}

}  // namespace
}  // namespace lumora
