// The system's own file events for a watched tree (inotify here): a photo written and closed, one
// moved in whole, and a photo in a folder made during the watch are told; a folder in which a
// file changes is followed.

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
#ifndef __linux__
    GTEST_SKIP() << "the system's events are tried on Linux only; elsewhere the watch's own tests "
                    "cover it with a scripted source";
#else
    testing::TempFolder folder;
    testing::TempFolder outside;
    std::unique_ptr<FileEventSource> source = system_file_events(folder.path());
    ASSERT_NE(source, nullptr);
    EXPECT_TRUE(source->wait(0).events.empty());

    // Written and closed.
    { std::ofstream(folder / "a.jpg", std::ios::binary) << "bytes"; }
    Told told = gather(*source, [&](const Told& t) {
        return t.finished.contains(folder / "a.jpg") && t.finished.at(folder / "a.jpg");
    });
    EXPECT_TRUE(told.finished[folder / "a.jpg"]);

    // Open for writing and not closed yet: told, not finished.
    std::ofstream open_writer(folder / "b.jpg", std::ios::binary);
    open_writer << "some" << std::flush;
    told = gather(*source, [&](const Told& t) { return t.finished.contains(folder / "b.jpg"); });
    ASSERT_TRUE(told.finished.contains(folder / "b.jpg"));
    EXPECT_FALSE(told.finished[folder / "b.jpg"]);
    open_writer.close();

    // Moved in whole from elsewhere.
    { std::ofstream(outside / "c.jpg", std::ios::binary) << "bytes"; }
    fs::rename(outside / "c.jpg", folder / "c.jpg");
    told = gather(*source, [&](const Told& t) { return t.finished.contains(folder / "c.jpg"); });
    EXPECT_TRUE(told.finished[folder / "c.jpg"]);

    // A new folder is looked at whole, and followed from then on.
    fs::create_directory(folder / "card");
    told = gather(*source, [](const Told& t) { return t.look_again; });
    EXPECT_TRUE(told.look_again);
    { std::ofstream(folder / "card" / "d.jpg", std::ios::binary) << "bytes"; }
    told = gather(*source,
                  [&](const Told& t) { return t.finished.contains(folder / "card" / "d.jpg"); });
    EXPECT_TRUE(told.finished[folder / "card" / "d.jpg"]);
#endif
}

}  // namespace
}  // namespace lumora
