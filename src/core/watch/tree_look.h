#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <vector>

#include "core/photo/image_files.h"
#include "core/watch/settled_files.h"

namespace lumora {

// The modification time of every folder of a watched tree, the chosen one included. A folder's
// time changes when a file is made, removed or renamed in it.
using FolderTimes = std::map<std::filesystem::path, std::filesystem::file_time_type>;

// How far a folder's time may trail the change that set it: file systems keep times in ticks
// (a few ms on Linux, 2 s on FAT), so a file made in the same tick as a look leaves its
// folder's time as that look saw it.
inline constexpr std::chrono::seconds FOLDER_TIME_TICK_AT_MOST{3};

// What a look learnt besides the files.
struct LookNotes {
    FolderTimes folders;                        // every folder walked, with its time
    std::vector<UnreadableFolder> unreadable;   // folders that exist but could not be listed
    bool folder_gone = false;                   // the chosen folder itself is not there
    std::filesystem::file_time_type looked_at;  // when the look began, on the file system's clock
};

// Looks at every image file below the folder (the collection rules of a run: the image names,
// subfolders but no linked folders) and notes its size and modification time. A file that
// vanishes between the listing and the look is left out; a folder that cannot be read is passed
// over (and noted) until it can.
TreeLook look_at_tree(const std::filesystem::path& folder, LookNotes* notes = nullptr);

// Whether a folder of an earlier look has changed or gone since: only then can the tree hold a
// file that look did not see. A folder whose time was within FOLDER_TIME_TICK_AT_MOST of the
// look counts as changed, since a file made just after the look may have kept that time. Costs
// one status query per folder, none per file.
bool folders_changed(const LookNotes& notes);

}  // namespace lumora
