#pragma once

// What a run of this tool that was killed leaves behind (half-written files, download folders)
// carries its process id in its name, so that a later run can tell leftovers of a process that
// is gone from the work of one that still runs.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lumora {

// Whether a process with this id runs on this computer now. An id that another process reuses
// counts as running: its leftovers are kept, never those of a live run.
bool process_running(long long process_id);

// The id of this process.
long long own_process_id();

// The process id in a leftover's name "<prefix><digits>-…" (or "<prefix><digits>" ending the
// name before `suffix`); none when the name is not of that form.
std::optional<long long> leftover_owner(std::string_view name, std::string_view prefix,
                                        std::string_view suffix = {});

// Removes the entries of `folder` (and with `whole_tree`, of its subfolders, links not
// followed) whose names are "<prefix><id>…<suffix>" where process <id> no longer runs; a
// folder goes with everything in it. Returns how many were removed; what cannot be removed, or
// read, stays.
std::size_t remove_stale_leftovers(const std::filesystem::path& folder, std::string_view prefix,
                                   std::string_view suffix, bool whole_tree);

// The log line after a clean-up of `count` leftovers.
std::string leftovers_removed_line(std::size_t count);

}  // namespace lumora
