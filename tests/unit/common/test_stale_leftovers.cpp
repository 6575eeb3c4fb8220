// Leftovers of a killed run carry its process id: those of a process that is gone are removed,
// those of a live one (this process included) and everything else stay.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/common/stale_leftovers.h"
#include "support/temp_folder.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

// Above any process id the system hands out (Linux: pid_max is at most 2^22; Windows ids are
// far smaller), so no process has it.
constexpr long long GONE = 1'073'741'824;

TEST(StaleLeftovers, OwnerIsReadFromTheName) {
    struct Case {
        std::string name;
        std::string prefix;
        std::string suffix;
        std::optional<long long> owner;
    };
    const std::vector<Case> cases = {
        {"lumo-drive-1234-aB3xYz", "lumo-drive-", "", 1234},
        {"lumo-drive-1234", "lumo-drive-", "", 1234},
        {"lumo-drive-aB3xYz", "lumo-drive-", "", std::nullopt},  // an older run's random name
        {"lumo-drive-12ab", "lumo-drive-", "", std::nullopt},
        {"lumo-drive-", "lumo-drive-", "", std::nullopt},
        {"photo.jpg", "lumo-drive-", "", std::nullopt},
        {".lumora-77-3-0.part", ".lumora-", ".part", 77},
        {".lumora-77-3-0.jpg", ".lumora-", ".part", std::nullopt},
        {".lumora-77.part", ".lumora-", ".part", 77},
        {".lumora-.part", ".lumora-", ".part", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(leftover_owner(c.name, c.prefix, c.suffix), c.owner) << c.name;
    }
}

TEST(StaleLeftovers, OnlyThoseOfAGoneProcessAreRemoved) {
    EXPECT_TRUE(process_running(own_process_id()));
    EXPECT_FALSE(process_running(GONE));

    testing::TempFolder folder;
    const std::string own = std::to_string(own_process_id());
    const std::string gone = std::to_string(GONE);
    testing::write_file(folder / ("lumo-drive-" + gone + "-a1") / "IMG_1.jpg", "half");
    testing::write_file(folder / ("lumo-drive-" + own + "-b2") / "IMG_2.jpg", "in use");
    testing::write_file(folder / "lumo-drive-c3XyZw" / "IMG_3.jpg", "unknown owner");
    testing::write_file(folder / "card" / (".lumora-" + gone + "-1-0.part"), "half");
    testing::write_file(folder / "card" / (".lumora-" + own + "-1-0.part"), "being written");
    testing::write_file(folder / "card" / "photo.jpg", "kept");

    EXPECT_EQ(remove_stale_leftovers(folder.path(), "lumo-drive-", "", false), 1u);
    EXPECT_FALSE(fs::exists(folder / ("lumo-drive-" + gone + "-a1")));
    EXPECT_TRUE(fs::exists(folder / ("lumo-drive-" + own + "-b2")));
    EXPECT_TRUE(fs::exists(folder / "lumo-drive-c3XyZw"));
    // Not below the folder unless asked.
    EXPECT_TRUE(fs::exists(folder / "card" / (".lumora-" + gone + "-1-0.part")));

    EXPECT_EQ(remove_stale_leftovers(folder.path(), ".lumora-", ".part", true), 1u);
    EXPECT_FALSE(fs::exists(folder / "card" / (".lumora-" + gone + "-1-0.part")));
    EXPECT_TRUE(fs::exists(folder / "card" / (".lumora-" + own + "-1-0.part")));
    EXPECT_TRUE(fs::exists(folder / "card" / "photo.jpg"));

    EXPECT_EQ(remove_stale_leftovers(folder / "missing", ".lumora-", ".part", true), 0u);
}

}  // namespace
}  // namespace lumora
