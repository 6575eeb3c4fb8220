#pragma once

// How the Drive import reads one Drive image record (file_id, name, relative_path, size) and
// where it stores the record's bytes below the download folder.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/json.h"

namespace lumora {

// Stands in for a size that the service did not report (5 MiB).
inline constexpr long long UNREPORTED_DRIVE_FILE_SIZE = 5242880;

// One image record of a Drive scan, read once where the scan answer is taken in. A record that
// cannot be fetched (no usable file_id, a size that is no number, a path that is not text or
// would leave the download folder) is kept with the reason, so that it fails alone, before any
// request, while the rest of the scan goes on.
struct DriveRecord {
    // The file_id as listed (text or a whole number), sent back to the service unchanged.
    Json file_id;
    // relative_path, else name, else "photo" (the first present and not empty), separators
    // untouched.
    std::string display_name;
    // The relative_path member as text; empty when absent or empty. The skip test matches it.
    std::string listed_path;
    // relative_path, else name, else "photo.jpg", with every backslash replaced by "/": also the
    // relative_path sent back to the service. None when the chosen member is not text or number.
    std::optional<std::string> local_path;
    // The local path made safe to join below the download folder (checked_relative_path).
    std::optional<std::string> safe_path;
    // The size as the listing gives it: fractions truncated, whole-number texts read; none when
    // it gives none (absent, null, empty or 0).
    std::optional<long long> listed_size;
    // Why the record cannot be fetched; none for a record that can.
    std::optional<std::string> refused;

    // The listed size, or UNREPORTED_DRIVE_FILE_SIZE.
    long long size() const { return listed_size.value_or(UNREPORTED_DRIVE_FILE_SIZE); }
};

// Reads one entry of a scan's images; never throws (see DriveRecord::refused).
DriveRecord read_drive_record(const Json& entry);
// Reads a scan's images: a list (or null: none). Throws Failure for anything else.
std::vector<DriveRecord> read_drive_records(const Json& images);

// The local relative path made safe to join below the download folder: "/" separators, no empty
// or "." components. Fails (before anything is created or requested) when the path is absolute,
// begins with a root or a drive, has a ".." component, holds a NUL or names no file.
std::string checked_relative_path(std::string_view local_relative_path);

// The records that one of `names` names, by display name or by local relative path: the failed
// photos of an import, for a retry. Records whose path cannot be read are left out.
std::vector<DriveRecord> drive_records_named(const std::vector<DriveRecord>& records,
                                             const std::set<std::string>& names);

// The photos of an import that share a file name, as (sent, not sent) local relative paths; none
// when a record's path cannot be read (the import reports those).
std::vector<std::pair<std::string, std::string>> drive_same_names(
    const std::vector<DriveRecord>& records);

// The last component of a path: "/" separates everywhere, "\" on Windows too.
std::string drive_base_name(std::string_view path);

// Where each record is stored below the download folder, in record order. A record that fails
// before any transfer gets nothing. Two records must never write one file, so the first record of
// a path keeps it and each later one gets a free name in the same folder ("IMG_1 (2).jpg").
// Paths are compared without regard to letter case on Windows and macOS.
std::vector<std::optional<std::string>> assign_storage_paths(
    const std::vector<DriveRecord>& records);

}  // namespace lumora
