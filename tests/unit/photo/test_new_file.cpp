#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common/errors.h"
#include "core/photo/new_file.h"
#include "support/temp_folder.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(PendingFile, TheNameAppearsOnlyWithTheWholeFile) {
    testing::TempFolder folder;
    const std::string bytes(300000, 'x');
    {
        PendingFile pending(folder.path(), bytes, "a.jpg");
        // Written, but only under a hidden name that no collection picks up.
        std::vector<std::string> names = names_in(folder.path());
        ASSERT_EQ(names.size(), 1u);
        EXPECT_EQ(names[0].rfind(".lumora-", 0), 0u);
        EXPECT_EQ(testing::read_file(folder / names[0]), bytes);
        EXPECT_FALSE(fs::exists(folder / "a.jpg"));

        EXPECT_TRUE(pending.publish_as(folder / "a.jpg"));
    }
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"a.jpg"});
    EXPECT_EQ(testing::read_file(folder / "a.jpg"), bytes);
}

TEST(PendingFile, NeverReplacesWhatIsThereAndCleansUp) {
    testing::TempFolder folder;
    testing::write_file(folder / "file.jpg", "earlier");
    fs::create_directories(folder / "folder.jpg");
    fs::create_symlink(folder / "nowhere.jpg", folder / "dangling.jpg");
    {
        PendingFile pending(folder.path(), "new bytes", "x.jpg");
        for (const char* taken : {"file.jpg", "folder.jpg", "dangling.jpg"}) {
            EXPECT_FALSE(pending.publish_as(folder / taken)) << taken;
        }
    }
    EXPECT_EQ(testing::read_file(folder / "file.jpg"), "earlier");
    EXPECT_FALSE(fs::exists(folder / "nowhere.jpg"));
    EXPECT_EQ(names_in(folder.path()),
              (std::vector<std::string>{"dangling.jpg", "file.jpg", "folder.jpg"}));
}

TEST(PendingFile, FailuresNameTheFile) {
    testing::TempFolder folder;
    try {
        PendingFile pending(folder / "missing", "bytes", "a.jpg");
        ADD_FAILURE() << "written into a folder that does not exist";
    } catch (const Failure& error) {
        EXPECT_STREQ(error.what(), "Cannot create a.jpg: No such file or directory");
    }
    PendingFile pending(folder.path(), "bytes", "b.jpg");
    const std::string long_name(300, 'b');
    try {
        pending.publish_as(folder / long_name);
        ADD_FAILURE() << "published under a name the system refuses";
    } catch (const Failure& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot create " + long_name + ": File name too long");
    }
}

}  // namespace
}  // namespace lumora
