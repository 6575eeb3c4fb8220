/*
 * Checks that PendingFile makes a file visible under its final name only when it is complete. The
 * constructor writes all bytes under a hidden name in the target folder, publish_as gives them the
 * final name or returns false if that name is taken, and the end of the object's life removes
 * whatever hidden name is left. Folder listings before and after each scope show which names exist
 * at that moment.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/common/errors.h"
#include "core/common/path_text.h"
#include "core/photo/new_file.h"
#include "support/temp_folder.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

// Directory iteration has no fixed order, so the names are sorted before they are compared.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(path_text(entry.path().filename()));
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
        // rfind with position 0 can match only at the start, which makes this a prefix test.
        EXPECT_EQ(names[0].rfind(".lumora-", 0), 0u);
        EXPECT_EQ(testing::read_file(folder / names[0]), bytes);
        EXPECT_FALSE(fs::exists(folder / "a.jpg"));

        EXPECT_TRUE(pending.publish_as(folder / "a.jpg"));
    }
    // Checked after the destructor has run: the hidden name is gone and the published file has
    // survived the clean-up.
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"a.jpg"});
    EXPECT_EQ(testing::read_file(folder / "a.jpg"), bytes);
}

TEST(PendingFile, NeverReplacesWhatIsThereAndCleansUp) {
    testing::TempFolder folder;
    testing::write_file(folder / "file.jpg", "earlier");
    fs::create_directories(folder / "folder.jpg");
    const std::string wedding = "\u7d50\u5a5a\u5f0f.jpg";
    testing::write_file(folder / path_from_text(wedding), "earlier");
    std::vector<std::string> taken_names = {"file.jpg", "folder.jpg", wedding};
#ifndef _WIN32
    // Windows makes links only with a privilege that ordinary users lack.
    fs::create_symlink(folder / "nowhere.jpg", folder / "dangling.jpg");
    // A dangling link occupies its name although fs::exists, which follows links, reports nothing
    // there. A check based on it would take the name for free.
    taken_names.push_back("dangling.jpg");
#endif
    {
        PendingFile pending(folder.path(), "new bytes", "x.jpg");
        // One pending file is offered every name in turn, so a refusal must leave it able to try
        // the next.
        for (const std::string& taken : taken_names) {
            EXPECT_FALSE(pending.publish_as(folder / path_from_text(taken))) << taken;
        }
    }
    EXPECT_EQ(testing::read_file(folder / "file.jpg"), "earlier");
    EXPECT_EQ(testing::read_file(folder / path_from_text(wedding)), "earlier");
    // Had the bytes been written through the link, its target would exist now.
    EXPECT_FALSE(fs::exists(folder / "nowhere.jpg"));
    std::sort(taken_names.begin(), taken_names.end());
    // The listing holds the earlier names and nothing else, so the unpublished hidden file was
    // removed as well.
    EXPECT_EQ(names_in(folder.path()), taken_names);
}

TEST(PendingFile, FailuresNameTheFile) {
    testing::TempFolder folder;
    try {
        // The folder is missing, so the constructor itself throws. Its message uses the third
        // argument, not the hidden name that could not be created.
        PendingFile pending(folder / "missing", "bytes", "a.jpg");
        ADD_FAILURE() << "written into a folder that does not exist";
    } catch (const Failure& error) {
#ifdef _WIN32
        EXPECT_EQ(std::string(error.what()).rfind("Cannot create a.jpg: ", 0), 0u) << error.what();
#else
        EXPECT_STREQ(error.what(), "Cannot create a.jpg: No such file or directory");
#endif
    }
    PendingFile pending(folder.path(), "bytes", "b.jpg");
#ifdef _WIN32
    const std::string long_name = "b<>.jpg";  // characters that Windows names never hold
    const std::string reason_start = "Cannot create " + long_name + ": ";
#else
    // 300 characters exceed the 255 bytes that common file systems allow for one name.
    const std::string long_name(300, 'b');
#endif
    try {
        // A taken name gives false, but a name that the system refuses throws. The message then
        // names the requested target rather than the b.jpg given to the constructor.
        pending.publish_as(folder / long_name);
        ADD_FAILURE() << "published under a name the system refuses";
    } catch (const Failure& error) {
#ifdef _WIN32
        EXPECT_EQ(std::string(error.what()).rfind(reason_start, 0), 0u) << error.what();
#else
        EXPECT_EQ(std::string(error.what()), "Cannot create " + long_name + ": File name too long");
#endif
    }
}

}  // namespace
}  // namespace lumora
