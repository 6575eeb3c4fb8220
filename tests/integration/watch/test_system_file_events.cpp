// The system's own file events for a watched tree (inotify on Linux, ReadDirectoryChangesW on
// Windows): a photo written (and closed), one renamed into place or moved in whole, and a photo in
// a folder made during the watch are told; a folder in which a file changes is followed.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "core/watch/file_events.h"
#include "support/temp_folder.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

// What the source told of each path, within a bounded wait: whether it was finished, and whether
// the tree was to be looked at again.
struct Told {
    std::map<fs::path, bool> finished;
    bool look_again = false;
};

// Waits (at most 5 s, in short waits) until `until` holds for what was told.
template <typename Until>
Told gather(FileEventSource& source, Until until) {
    Told told;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!until(told) && std::chrono::steady_clock::now() < deadline) {
        FileEventBatch batch = source.wait(0.2);
        told.look_again = told.look_again || batch.look_again;
        for (const FileEvent& event : batch.events) {
            told.finished[event.path] = told.finished[event.path] || event.finished;
        }
    }
    return told;
}

TEST(SystemFileEvents, WrittenMovedAndNewFolderPhotosAreTold) {
#if !defined(__linux__) && !defined(_WIN32)
    GTEST_SKIP() << "this system has no event source; the watch looks periodically";
#else
    testing::TempFolder folder;
    testing::TempFolder outside;
    std::unique_ptr<FileEventSource> source = system_file_events(folder.path());
    ASSERT_NE(source, nullptr);
    EXPECT_TRUE(source->wait(0).events.empty());
    // inotify tells when a writer closes a file; ReadDirectoryChangesW only that it changed.
    const bool closes = source->tells_when_closed();
#ifdef __linux__
    EXPECT_TRUE(closes);
#endif

    // Written and closed.
    { std::ofstream(folder / "a.jpg", std::ios::binary) << "bytes"; }
    Told told = gather(*source, [&](const Told& t) {
        return t.finished.contains(folder / "a.jpg") &&
               (t.finished.at(folder / "a.jpg") || !closes);
    });
    ASSERT_TRUE(told.finished.contains(folder / "a.jpg"));
    EXPECT_EQ(told.finished[folder / "a.jpg"], closes);

    // Open for writing and not closed yet: told, not finished.
    std::ofstream open_writer(folder / "b.jpg", std::ios::binary);
    open_writer << "some" << std::flush;
    told = gather(*source, [&](const Told& t) { return t.finished.contains(folder / "b.jpg"); });
    ASSERT_TRUE(told.finished.contains(folder / "b.jpg"));
    EXPECT_FALSE(told.finished[folder / "b.jpg"]);
    open_writer.close();

    // Written under another name and renamed into place: whole, on every system.
    { std::ofstream(folder / "c.jpg.part", std::ios::binary) << "bytes"; }
    fs::rename(folder / "c.jpg.part", folder / "c.jpg");
    told = gather(*source, [&](const Told& t) {
        return t.finished.contains(folder / "c.jpg") && t.finished.at(folder / "c.jpg");
    });
    EXPECT_TRUE(told.finished[folder / "c.jpg"]);

    // Moved in from elsewhere: told; whole where the system tells closes and moves apart.
    { std::ofstream(outside / "m.jpg", std::ios::binary) << "bytes"; }
    fs::rename(outside / "m.jpg", folder / "m.jpg");
    told = gather(*source, [&](const Told& t) { return t.finished.contains(folder / "m.jpg"); });
    ASSERT_TRUE(told.finished.contains(folder / "m.jpg"));
    if (closes) {
        EXPECT_TRUE(told.finished[folder / "m.jpg"]);
    }

    // A new folder is looked at whole, and followed from then on.
    fs::create_directory(folder / "card");
    told = gather(*source, [](const Told& t) { return t.look_again; });
    EXPECT_TRUE(told.look_again);
    { std::ofstream(folder / "card" / "d.jpg", std::ios::binary) << "bytes"; }
    told = gather(*source,
                  [&](const Told& t) { return t.finished.contains(folder / "card" / "d.jpg"); });
    EXPECT_TRUE(told.finished.contains(folder / "card" / "d.jpg"));
#endif
}

}  // namespace
}  // namespace lumora
