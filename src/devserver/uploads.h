#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lumora::devserver {

// The journal of stored uploads in data_dir, one line "<event_code>\t<email>\t<name>" per
// photo stored, kept across restarts (tests count how often a photo arrived).
inline constexpr const char* STORED_JOURNAL = "stored-uploads.log";

// The uploaded photos on disk: data_dir/<event_code>/<email>/<base name>.
class Uploads {
  public:
    explicit Uploads(std::filesystem::path data_dir);

    // A new path in the data folder's spool, for an upload's bytes as they arrive.
    std::filesystem::path spool_path();

    // Moves a spooled file (see spool_path) under the base name, replacing a file of that
    // name. Files appear whole, so a listing never shows a half-written photo.
    // Fails with std::runtime_error.
    void save(const std::string& event_code, const std::string& email, const std::string& name,
              const std::filesystem::path& spooled);

    // Base names stored for one event and photographer, sorted.
    std::vector<std::string> names(const std::string& event_code, const std::string& email) const;
    // The same, each with when this service stored it (none: stored before it started).
    std::vector<std::pair<std::string, std::optional<std::chrono::steady_clock::time_point>>>
    names_stored(const std::string& event_code, const std::string& email) const;

  private:
    std::filesystem::path folder(const std::string& event_code, const std::string& email) const;

    std::filesystem::path data_dir_;
    mutable std::mutex mutex_;
    unsigned long long counter_ = 0;
    std::map<std::filesystem::path, std::chrono::steady_clock::time_point> stored_at_;
};

// The base name of a file name sent by a client: the part after the last "/" or "\".
// None when nothing usable is left ("", ".", "..", control characters, too long, not UTF-8).
std::optional<std::string> upload_base_name(const std::string& sent_name);

}  // namespace lumora::devserver
