#include "core/upload/drive_record.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <filesystem>
#include <limits>
#include <set>

#include "core/common/ascii_case.h"
#include "core/common/errors.h"
#include "core/upload/name_collisions.h"

namespace lumora {
namespace {

// Absent, null, false, zero and empty values do not count as given.
bool is_given(const Json& value) {
    if (value.is_null()) return false;
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) return value != 0;
    // (Json::empty() is false for every text, so texts are asked directly.)
    if (value.is_string()) return !value.get_ref<const std::string&>().empty();
    if (value.is_array() || value.is_object()) return !value.empty();
    return true;
}

// A null result covers a record that is no object, a missing member and one that is_given rejects,
// so callers can fall through: an empty relative_path beside the name "a.jpg" yields "a.jpg". The
// pointer refers into the record and must not outlive it.
const Json* member(const Json& record, const char* name) {
    if (!record.is_object()) return nullptr;
    const auto found = record.find(name);
    if (found == record.end() || !is_given(*found)) return nullptr;
    return &*found;
}

// The first given member of relative_path and name.
const Json* path_member(const Json& record) {
    if (const Json* path = member(record, "relative_path")) return path;
    return member(record, "name");
}

// Keeps empty components, because checked_relative_path looks at them: "a//b" gives "a", "", "b",
// and a trailing slash gives an empty last part. The loop also runs when start equals the length,
// so even an empty path yields one part and back() is valid for the caller.
std::vector<std::string> split_components(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto slash = path.find('/', start);
        const auto end = slash == std::string_view::npos ? path.size() : slash;
        parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

constexpr long long LARGEST = std::numeric_limits<long long>::max();
constexpr long long SMALLEST = std::numeric_limits<long long>::min();

[[noreturn]] void bad_size() {
    throw Failure(
        "Google Drive sent an invalid size for this file (expected a whole number of bytes).");
}

// Reads an optional sign and decimal digits between optional blanks. Blank text counts as 0, which
// drive_listed_size turns into no size; a lone sign, a decimal point or an inner space ends in
// bad_size.
long long whole_number_from_text(const std::string& raw) {
    std::size_t begin = 0;
    std::size_t end = raw.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(raw[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(raw[end - 1]))) --end;
    if (begin == end) return 0;
    bool negative = false;
    if (raw[begin] == '+' || raw[begin] == '-') {
        negative = raw[begin] == '-';
        ++begin;
    }
    if (begin == end) bad_size();
    long long value = 0;
    // The limit is divided instead of the value being multiplied first, so nothing overflows. Once
    // at LARGEST the value stays there, yet the loop goes on so that a later non-digit is still
    // refused.
    for (std::size_t i = begin; i < end; ++i) {
        if (raw[i] < '0' || raw[i] > '9') bad_size();
        const int digit = raw[i] - '0';
        // A size too large to hold is still a size; it only asks for the longest time-out.
        value = value > (LARGEST - digit) / 10 ? LARGEST : value * 10 + digit;
    }
    return negative ? -value : value;
}

// Case-insensitive file systems see "IMG_1.JPG" and "img_1.jpg" as one file.
std::string path_key(const std::string& path) {
#if defined(_WIN32) || defined(__APPLE__)
    return ascii_lower(path);
#else
    return path;
#endif
}

// The name with " (n)" before its extension: "sub/IMG_1.jpg" -> "sub/IMG_1 (2).jpg".
std::string numbered_name(const std::string& path, int number) {
    const auto slash = path.rfind('/');
    const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    auto dot = path.rfind('.');
    // A dot in a folder name or at the start of the file name begins no extension: "a.b/c" becomes
    // "a.b/c (2)" and "sub/.x" becomes "sub/.x (2)".
    if (dot == std::string::npos || dot <= name_start) dot = path.size();
    return path.substr(0, dot) + " (" + std::to_string(number) + ")" + path.substr(dot);
}

// Which paths are taken, as files and as folders above files.
class PathBook {
  public:
    bool fits(const std::string& path) const { return free_as_file(path) && !folder_blocked(path); }
    // Whether no other record uses this path, as a file or as a folder.
    bool free_as_file(const std::string& path) const {
        const std::string key = path_key(path);
        return !files_.count(key) && !folders_.count(key);
    }
    // Whether a file already stands where one of the path's folders would be.
    bool folder_blocked(const std::string& path) const {
        for (const auto& folder : folders_of(path_key(path))) {
            if (files_.count(folder)) return true;
        }
        return false;
    }
    // Records the file and each folder above it: "a/b/c.jpg" adds "a" and "a/b" to the folders.
    // Keys pass through path_key here and in both tests; a lookup that skipped it would miss
    // clashes where letter case is ignored.
    void take(const std::string& path) {
        const std::string key = path_key(path);
        files_.insert(key);
        for (auto& folder : folders_of(key)) folders_.insert(std::move(folder));
    }

  private:
    static std::vector<std::string> folders_of(const std::string& key) {
        std::vector<std::string> result;
        for (std::size_t slash = key.find('/'); slash != std::string::npos;
             slash = key.find('/', slash + 1)) {
            result.push_back(key.substr(0, slash));
        }
        return result;
    }
    std::set<std::string> files_;
    std::set<std::string> folders_;
};

// The size as listed (see DriveRecord::listed_size); fails for anything but a whole number.
std::optional<long long> listed_size_of(const Json& record) {
    if (!record.is_object()) return std::nullopt;
    const auto found = record.find("size");
    if (found == record.end()) return std::nullopt;
    const Json& size = *found;
    long long bytes = 0;
    if (size.is_null()) {
        bytes = 0;
    } else if (size.is_number_unsigned()) {
        const auto value = size.get<unsigned long long>();
        bytes = value > static_cast<unsigned long long>(LARGEST) ? LARGEST
                                                                 : static_cast<long long>(value);
    } else if (size.is_number_integer()) {
        bytes = size.get<long long>();
    } else if (size.is_number_float()) {
        const double value = std::trunc(size.get<double>());
        if (!std::isfinite(value)) bad_size();
        bytes = value >= 9.2e18    ? LARGEST
                : value <= -9.2e18 ? SMALLEST
                                   : static_cast<long long>(value);
    } else if (size.is_string()) {
        bytes = whole_number_from_text(size.get<std::string>());
    } else if (!is_given(size)) {
        bytes = 0;  // false, [] or {}: nothing reported
    } else {
        bad_size();
    }
    if (bytes == 0) return std::nullopt;
    return bytes;
}

// The record's file_id; fails when it is missing, empty or not text/number.
const Json& file_id_of(const Json& record) {
    if (!record.is_object()) {
        throw Failure(
            "Google Drive sent an entry that is not a JSON object, so it has no file_id.");
    }
    const auto found = record.find("file_id");
    if (found == record.end() || found->is_null() ||
        (found->is_string() && found->get_ref<const std::string&>().empty())) {
        throw Failure("Google Drive sent this file without a file_id, so it cannot be fetched.");
    }
    if (!found->is_string() && !found->is_number_integer()) {
        throw Failure("Google Drive sent this file with a file_id that is not text.");
    }
    return *found;
}

// relative_path as text for the skip test; empty when absent or empty.
std::string listed_path_of(const Json& record) {
    if (!record.is_object()) return "";
    const auto found = record.find("relative_path");
    if (found == record.end() || found->is_null() ||
        (found->is_string() && found->get_ref<const std::string&>().empty())) {
        return "";
    }
    return json_to_text(*found);
}

}  // namespace

DriveRecord read_drive_record(const Json& entry) {
    DriveRecord record;
    const Json* chosen = path_member(entry);
    record.display_name = chosen ? json_to_text(*chosen) : "photo";
    record.listed_path = listed_path_of(entry);
    if (!chosen) {
        record.local_path = "photo.jpg";
    } else if (chosen->is_string() || chosen->is_number()) {
        std::string path = json_to_text(*chosen);
        std::replace(path.begin(), path.end(), '\\', '/');
        record.local_path = std::move(path);
    }
    // The first reason in the order a download would meet them: size, path, file_id.
    try {
        record.listed_size = listed_size_of(entry);
        if (!record.local_path) throw Failure("Google Drive sent a file path that is not text.");
        record.safe_path = checked_relative_path(*record.local_path);
        record.file_id = file_id_of(entry);
    } catch (const Failure& failure) {
        record.refused = failure.what();
    }
    return record;
}

std::vector<DriveRecord> read_drive_records(const Json& images) {
    if (!images.is_null() && !images.is_array()) {
        throw Failure("The Google Drive image list is not a list.");
    }
    std::vector<DriveRecord> records;
    if (images.is_null()) return records;
    records.reserve(images.size());
    for (const Json& entry : images) records.push_back(read_drive_record(entry));
    return records;
}

std::vector<std::pair<std::string, std::string>> drive_same_names(
    const std::vector<DriveRecord>& records) {
    std::vector<std::filesystem::path> paths;
    for (const DriveRecord& record : records) {
        if (!record.local_path) return {};
        paths.emplace_back(*record.local_path);
    }
    std::vector<std::pair<std::string, std::string>> same;
    for (const NameCollision& collision : find_name_collisions(paths)) {
        same.emplace_back(paths[collision.first].string(), paths[collision.later].string());
    }
    return same;
}

std::vector<DriveRecord> drive_records_named(const std::vector<DriveRecord>& records,
                                             const std::set<std::string>& names) {
    std::vector<DriveRecord> named;
    for (const DriveRecord& record : records) {
        // A record without a readable path cannot be told apart by it.
        if (names.count(record.display_name) != 0 ||
            (record.local_path && names.count(*record.local_path) != 0)) {
            named.push_back(record);
        }
    }
    return named;
}

std::string checked_relative_path(std::string_view path) {
    const std::string refused = "Refused to save this file: ";
    if (path.find('\0') != std::string_view::npos) {
        throw Failure(refused + "its path from Google Drive holds a NUL character.");
    }
    if (!path.empty() && path.front() == '/') {
        throw Failure(refused + "its path from Google Drive is absolute.");
    }
    if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
        throw Failure(refused + "its path from Google Drive begins with a drive.");
    }
    const auto parts = split_components(path);
    std::string safe;
    for (const auto& part : parts) {
        if (part == "..") {
            throw Failure(refused +
                          "its path from Google Drive leads out of the download folder (\"..\").");
        }
        if (part.empty() || part == ".") continue;
        if (!safe.empty()) safe += '/';
        safe += part;
    }
    // The last part is tested apart from the joined result: "a/" and "a/." both leave "a" there,
    // but name a folder and not a file.
    if (safe.empty() || parts.back().empty() || parts.back() == ".") {
        throw Failure(refused + "its path from Google Drive does not name a file.");
    }
    return safe;
}

std::string drive_base_name(std::string_view path) {
#if defined(_WIN32)
    const auto separator = path.find_last_of("/\\");
#else
    const auto separator = path.rfind('/');
#endif
    return std::string(separator == std::string_view::npos ? path : path.substr(separator + 1));
}

std::vector<std::optional<std::string>> assign_storage_paths(
    const std::vector<DriveRecord>& records) {
    // Each record's own safe path, or nothing when the record fails before any transfer anyway.
    std::vector<std::optional<std::string>> wanted;
    wanted.reserve(records.size());
    for (const DriveRecord& record : records) {
        wanted.push_back(record.refused ? std::nullopt : record.safe_path);
    }

    // Own names first, so that a later record named "IMG_1 (2).jpg" keeps its name.
    PathBook book;
    std::vector<std::optional<std::string>> stored(records.size());
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        if (wanted[i] && book.fits(*wanted[i])) {
            book.take(*wanted[i]);
            stored[i] = wanted[i];
        }
    }
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        if (!wanted[i] || stored[i]) continue;
        // When a file already stands where one of its folders would be, no name in that folder
        // helps: the record keeps a name of its own and fails alone when its folder cannot be made
        // (or the file's record fails when the folder came first).
        const bool blocked = book.folder_blocked(*wanted[i]);
        const auto is_free = [&](const std::string& path) {
            return blocked ? book.free_as_file(path) : book.fits(path);
        };
        std::string candidate = *wanted[i];
        for (int number = 2; !is_free(candidate); ++number)
            candidate = numbered_name(*wanted[i], number);
        book.take(candidate);
        stored[i] = candidate;
    }
    return stored;
}

}  // namespace lumora
