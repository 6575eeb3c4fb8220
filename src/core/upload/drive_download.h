#pragma once

// Downloading one Drive record through the service into the download folder.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/upload/drive_record.h"
#include "core/upload/upload_folder.h"

namespace lumora {

inline constexpr const char* DRIVE_FILE_MISSING_MESSAGE =
    "This Lumora server does not support Google Drive file download yet. Deploy the latest API and "
    "try again.";

// Before each attempt: makes sure that the folder's disk has room for the bytes, or throws.
using MakeRoomFn = std::function<void(const std::filesystem::path& folder, std::uintmax_t bytes)>;

// Told the bytes of the file that have arrived so far in the attempt under way.
using ArrivedFn = std::function<void(std::uint64_t bytes)>;

// Downloads the record below dest_root with the transfer retries; a refused record fails before
// anything is created or requested. The file is stored at
// `stored_as` (a path that assign_storage_paths chose) or, when absent, at the record's own local
// relative path; the service is always asked with the record's own local relative path. Room on
// the disk comes from `make_room`; without it, a disk short of room fails the attempt. `arrived`
// hears the bytes as they come.
// Returns the written file's path, or fails with the last attempt's message.
std::filesystem::path download_drive_record(const DriveRecord& record,
                                            const std::filesystem::path& dest_root,
                                            const std::optional<std::string>& stored_as,
                                            const UploadRunRequest& request,
                                            const MakeRoomFn& make_room = {},
                                            const ArrivedFn& arrived = {});

}  // namespace lumora
