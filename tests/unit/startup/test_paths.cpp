/*
 * Checks how startup settles the data folder, finds assets and chooses the certificate variables.
 * The system kind, the environment and the home folder go in as arguments, so one machine can test
 * the folder rules of several systems without touching its real settings. Tests that need files
 * build them in a temporary folder of their own. The development-run and executable-folder tests
 * ask the running process itself instead, so they depend on how and where the test program was
 * built.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "core/common/errors.h"
#include "core/startup/bootstrap.h"
#include "core/startup/paths.h"
#include "support/build_paths.h"
#include "support/temp_folder.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

// Members are initialised in the order they are declared, so folder has to stay above root, which
// reads its path.
struct Scratch {
    testing::TempFolder folder{"lumora-paths"};
    fs::path root = folder.path();
};

// The lambda holds its own copy of the map, so the lookup stays valid after the argument is gone.
// A name that is absent gives nullopt, while one set to an empty string gives that empty string.
EnvLookup env_of(std::map<std::string, std::string> values) {
    return [values](const std::string& name) -> std::optional<std::string> {
        auto it = values.find(name);
        if (it == values.end()) return std::nullopt;
        return it->second;
    };
}

TEST(DataDir, PerSystemBaseFolders) {
    Scratch s;
    const fs::path home = s.root / "home";
    struct Case {
        OsKind os;
        std::map<std::string, std::string> env;
        fs::path expected;
    };
    const Case cases[] = {
        {OsKind::Windows,
         {{"LOCALAPPDATA", (s.root / "local").string()}},
         s.root / "local" / "Lumora" / "PhotographerUpload"},
        {OsKind::Windows, {}, home / "AppData" / "Local" / "Lumora" / "PhotographerUpload"},
        {OsKind::MacOS,
         {},
         home / "Library" / "Application Support" / "Lumora" / "PhotographerUpload"},
        {OsKind::Other, {}, home / ".local" / "share" / "Lumora" / "PhotographerUpload"},
    };
    for (const auto& c : cases) {
        const fs::path first = get_data_dir(c.os, env_of(c.env), home);
        EXPECT_EQ(first, c.expected);
        // Neither home nor the "local" folder is created by the test, so this holds only if the
        // lookup made the whole chain of folders itself.
        EXPECT_TRUE(fs::is_directory(first));
        // A second lookup gives the same folder and does not fail.
        EXPECT_EQ(get_data_dir(c.os, env_of(c.env), home), first);
    }
}

TEST(DataDir, FileInTheWayFailsWithTheCause) {
    Scratch s;
    const fs::path home = s.root / "home";
    fs::create_directories(home / ".local" / "share");
    // The unnamed stream closes at the end of this statement, so Lumora is already a regular file
    // when the lookup needs a folder there.
    std::ofstream(home / ".local" / "share" / "Lumora") << "not a folder";
    EXPECT_THROW(get_data_dir(OsKind::Other, env_of({}), home), Failure);
}

TEST(AssetLookup, FirstRootWithARegularFileWins) {
    Scratch s;
    const fs::path resources = s.root / "Resources";
    const fs::path program = s.root / "program";
    fs::create_directories(resources / "assets");
    fs::create_directories(program / "assets");
    std::ofstream(resources / "assets" / "both.png") << "r";
    std::ofstream(program / "assets" / "both.png") << "p";
    std::ofstream(program / "assets" / "program-only.png") << "p";
    fs::create_directories(resources / "assets" / "folder.png");  // a folder does not count
    std::ofstream(program / "assets" / "folder.png") << "p";

    // The order of the roots is their priority: both.png lies under both and comes from resources,
    // while program-only.png is found only at the second root.
    const std::vector<fs::path> roots = {resources, program};
    EXPECT_EQ(find_asset(roots, {"assets", "both.png"}), resources / "assets" / "both.png");
    EXPECT_EQ(find_asset(roots, {"assets", "program-only.png"}),
              program / "assets" / "program-only.png");
    EXPECT_EQ(find_asset(roots, {"assets", "folder.png"}), program / "assets" / "folder.png");
    EXPECT_EQ(find_asset(roots, {"assets", "missing.png"}), std::nullopt);
}

TEST(AssetLookup, DevelopmentRunFindsTheShippedIcons) {
    EXPECT_FALSE(is_packaged_build());
    // Paths compare as text, without looking at the disk, so links in the source folder's path
    // must be resolved before the two can match.
    EXPECT_EQ(get_app_dir(), fs::canonical(testing::source_dir()));
    EXPECT_TRUE(get_asset_path({"assets", "app-icon-64.png"}).has_value());
}

// The program folder is the running executable's own, asked from the system (/proc/self/exe,
// GetModuleFileNameW), whatever the working folder: a packaged build finds cacert.pem and
// assets/ beside itself from anywhere.
TEST(ExecutableDir, IsTheFolderOfTheRunningProgram) {
#ifdef _WIN32
    const char* name = "unit_startup_test_paths.exe";
#else
    const char* name = "unit_startup_test_paths";
#endif
    testing::TempFolder elsewhere;
    const std::filesystem::path before = std::filesystem::current_path();
    // The working folder belongs to the whole process, so the old one is put back before the
    // checks and before the temporary folder goes out of scope.
    std::filesystem::current_path(elsewhere.path());
    const std::filesystem::path folder = get_executable_dir();
    std::filesystem::current_path(before);
    EXPECT_TRUE(folder.is_absolute()) << folder;
    // Finding the test's own binary there proves the folder, so the names above must change along
    // with the test program's name.
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / name)) << folder;
}

TEST(CertificateStep, EachVariableDecidedOnItsOwn) {
    struct Case {
        std::map<std::string, std::string> present;
        std::map<std::string, std::string> expected;
    };
    const std::string bundle = "/opt/app/cacert.pem";
    const Case cases[] = {
        {{}, {{"SSL_CERT_FILE", bundle}, {"REQUESTS_CA_BUNDLE", bundle}}},
        {{{"SSL_CERT_FILE", ""}}, {{"SSL_CERT_FILE", ""}, {"REQUESTS_CA_BUNDLE", bundle}}},
        {{{"SSL_CERT_FILE", "/mine.pem"}, {"REQUESTS_CA_BUNDLE", "/other.pem"}},
         {{"SSL_CERT_FILE", "/mine.pem"}, {"REQUESTS_CA_BUNDLE", "/other.pem"}}},
    };
    for (const auto& c : cases) {
        // A copy, because the setter below writes into it. Presence is judged by count, so an
        // SSL_CERT_FILE set to "" counts as present and stays empty, while the missing
        // REQUESTS_CA_BUNDLE still gets the bundle.
        auto env = c.present;
        configure_ssl_certificates(
            fs::path(bundle), [&](const std::string& n) { return env.count(n) > 0; },
            [&](const std::string& n, const std::string& v) { env[n] = v; });
        // Comparing whole maps also catches a variable set that should not have been.
        EXPECT_EQ(env, c.expected);
    }
}

TEST(CertificateStep, NothingSetWithoutABundle) {
    std::map<std::string, std::string> env;
    configure_ssl_certificates(
        std::nullopt, [&](const std::string& n) { return env.count(n) > 0; },
        [&](const std::string& n, const std::string& v) { env[n] = v; });
    EXPECT_TRUE(env.empty());
}

}  // namespace
}  // namespace lumora
