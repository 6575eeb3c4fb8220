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

// relative_path, else name, else "photo" (the first present and not empty), separators untouched.
std::string drive_display_name(const Json& record);

// relative_path, else name, else "photo.jpg", with every backslash replaced by "/". This is also
// the relative_path sent back to the service. Fails when the chosen member is not text or number.
std::string drive_local_relative_path(const Json& record);

// The local relative path made safe to join below the download folder: "/" separators, no empty
// or "." components. Fails (before anything is created or requested) when the path is absolute,
// begins with a root or a drive, has a ".." component, holds a NUL or names no file.
std::string checked_relative_path(std::string_view local_relative_path);

// The size in bytes: fractions truncated, whole-number texts read, absent/null/empty/0 replaced
// by UNREPORTED_DRIVE_FILE_SIZE. Fails for anything else (a fraction in text, words, true, ...).
long long drive_record_size(const Json& record);

// The size as the listing gives it, read like drive_record_size; none when it gives none
// (absent, null, empty or 0).
std::optional<long long> drive_listed_size(const Json& record);

// The records that one of `names` names, by display name or by local relative path: the failed
// photos of an import, for a retry. Records whose path cannot be read are left out.
Json drive_records_named(const Json& records, const std::set<std::string>& names);

// The photos of an import that share a file name, as (sent, not sent) local relative paths; none
// when a record's path cannot be read (the import reports those).
std::vector<std::pair<std::string, std::string>> drive_same_names(const Json& records);

// The record's file_id as text; fails when it is missing, empty or not text/number.
std::string drive_record_file_id(const Json& record);

// The last component of a path: "/" separates everywhere, "\" on Windows too.
std::string drive_base_name(std::string_view path);

// Where each record is stored below the download folder, in record order. A record that fails
// before any transfer gets nothing. Two records must never write one file, so the first record of
// a path keeps it and each later one gets a free name in the same folder ("IMG_1 (2).jpg").
// Paths are compared without regard to letter case on Windows and macOS.
std::vector<std::optional<std::string>> assign_storage_paths(const std::vector<Json>& records);

}  // namespace lumora
