// One look at a watched tree, and the cheap question asked between looks: has any folder
// changed, so that the tree may hold a file the last look did not see?

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/watch/tree_look.h"
#include "support/permission_bound.h"
#include "support/temp_folder.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(TreeLook, SeesImageFilesBelowTheFolderWithTheirSizes) {
    testing::TempFolder folder;
    write(folder / "a.jpg", "abc");
    write(folder / "card" / "deeper" / "b.HEIC", "abcdef");
    write(folder / "notes.txt", "not a photo");
    fs::create_directories(folder / "empty");
#ifndef _WIN32  // Windows makes symbolic links only with a privilege that ordinary users lack (Wine
                // not at all)
    fs::create_directory_symlink(folder / "card", folder / "link");
#endif

    LookNotes notes;
    const TreeLook look = look_at_tree(folder.path(), &notes);

    ASSERT_EQ(look.size(), 2u);
    EXPECT_EQ(look.at(folder / "a.jpg").size, 3u);
    EXPECT_EQ(look.at(folder / "card" / "deeper" / "b.HEIC").size, 6u);
    EXPECT_EQ(notes.folders.size(), 4u);  // the folder, card, card/deeper, empty; not the link
    EXPECT_TRUE(notes.unreadable.empty());
    EXPECT_FALSE(notes.folder_gone);
}

TEST(TreeLook, NotesAGoneFolderAndAnUnreadableSubfolder) {
    testing::TempFolder parent;
    LookNotes gone;
    EXPECT_TRUE(look_at_tree(parent / "card", &gone).empty());
    EXPECT_TRUE(gone.folder_gone);

#ifdef _WIN32
    GTEST_SKIP() << "POSIX permissions";
#else
    write(parent / "card" / "a.jpg", "abc");
    write(parent / "card" / "closed" / "b.jpg", "abc");
    fs::permissions(parent / "card" / "closed", fs::perms::none);
    LookNotes notes;
    TreeLook look;
    testing::run_bound_by_permissions([&] { look = look_at_tree(parent / "card", &notes); });
    fs::permissions(parent / "card" / "closed", fs::perms::owner_all);
    EXPECT_EQ(look.size(), 1u);
    EXPECT_FALSE(notes.folder_gone);
    ASSERT_EQ(notes.unreadable.size(), 1u);
    EXPECT_EQ(notes.unreadable[0].folder, parent / "card" / "closed");
#endif
}

TEST(TreeLook, FoldersChangeWhenAFileComesOrGoesButNotWhenOneGrows) {
#ifdef _WIN32
    GTEST_SKIP() << "dates folders back, which MinGW's std::filesystem cannot do for a folder";
#endif
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> change;
        bool changed;
    };
    const std::vector<Case> cases = {
        {"nothing", [](const fs::path&) {}, false},
        {"a file grows in place",
         [](const fs::path& root) {
             std::ofstream(root / "card" / "a.jpg", std::ios::app) << "more";
         },
         false},
        {"a new file in a subfolder",
         [](const fs::path& root) { write(root / "card" / "new.jpg", "x"); }, true},
        {"a file in a folder that was empty",
         [](const fs::path& root) { write(root / "empty" / "new.jpg", "x"); }, true},
        {"a new subfolder", [](const fs::path& root) { fs::create_directory(root / "new"); }, true},
        {"a file renamed",
         [](const fs::path& root) { fs::rename(root / "card" / "a.jpg", root / "card" / "b.jpg"); },
         true},
        {"a subfolder removed", [](const fs::path& root) { fs::remove_all(root / "empty"); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempFolder folder;
        write(folder / "card" / "a.jpg", "abc");
        fs::create_directories(folder / "empty");
        // Folder times are coarse (a change in the same clock tick keeps the time), so the
        // folders are dated back first: any change then moves the time on.
        for (const fs::path& sub : {folder.path(), folder / "card", folder / "empty"}) {
            fs::last_write_time(sub, fs::last_write_time(sub) - std::chrono::seconds(10));
        }
        LookNotes notes;
        look_at_tree(folder.path(), &notes);
        c.change(folder.path());
        EXPECT_EQ(folders_changed(notes), c.changed);
    }
}

// A file made in the same clock tick as a look leaves its folder's time as that look saw it, so
// a folder time as recent as the look proves nothing until it is older than a tick.
TEST(TreeLook, AFolderTimeAsRecentAsTheLookCountsAsAChange) {
    testing::TempFolder folder;
    write(folder / "card" / "a.jpg", "abc");
    LookNotes notes;
    look_at_tree(folder.path(), &notes);
    EXPECT_TRUE(folders_changed(notes));

    // The same times, seen by a look long after they were set.
    notes.looked_at += FOLDER_TIME_TICK_AT_MOST + std::chrono::seconds(1);
    EXPECT_FALSE(folders_changed(notes));
}

}  // namespace
}  // namespace lumora
