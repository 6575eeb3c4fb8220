#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace lumora {

// What the file system said about one entry below a watched folder.
struct FileEvent {
    std::filesystem::path path;
    // Its writer closed it after writing, or it was moved in whole: no more bytes are coming.
    bool finished = false;
};

// The news of one wait.
struct FileEventBatch {
    std::vector<FileEvent> events;
    // Something happened that the events do not spell out (the system's queue overflowed, a
    // folder came or went): the tree is to be looked at whole.
    bool look_again = false;
    // The source can tell no more (the watched folder itself went away): the watch looks
    // periodically from now on.
    bool ended = false;
};

// The file system's own news of a watched tree, so that a photo is seen as it lands instead of
// at the next periodic look.
class FileEventSource {
  public:
    virtual ~FileEventSource() = default;
    // Waits at most `seconds` for news; returns as soon as some came (empty after the time-out).
    virtual FileEventBatch wait(double seconds) = 0;
    // Whether it tells when a writer closes a file (FileEvent::finished for a file written in
    // place); where it does not, a photo's quiet time is all there is to go on.
    virtual bool tells_when_closed() const { return false; }
};

// Opens the event source a watch of `folder` uses; null where there is none for it.
using FileEventsFn = std::function<std::unique_ptr<FileEventSource>(const std::filesystem::path&)>;

// The system's events for the tree below `folder` (subfolders included, linked folders not):
// inotify on Linux, ReadDirectoryChangesW on Windows. Null where the system gives none that can
// be trusted: a network folder (changes made by other computers raise no local event), a system
// without a layer here (macOS), or a tree beyond the system's limit of watches. The watch then
// looks periodically.
std::unique_ptr<FileEventSource> system_file_events(const std::filesystem::path& folder);

}  // namespace lumora
