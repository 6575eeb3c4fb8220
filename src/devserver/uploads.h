#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::devserver {

// The uploaded photos on disk: data_dir/<event_code>/<email>/<base name>.
class Uploads {
  public:
    explicit Uploads(std::filesystem::path data_dir);

    // Stores the bytes under the base name, replacing a file of that name. Files appear whole
    // (written aside, then renamed), so a listing never shows a half-written photo.
    // Fails with std::runtime_error.
    void save(const std::string& event_code, const std::string& email, const std::string& name,
              std::string_view bytes);

    // Base names stored for one event and photographer, sorted.
    std::vector<std::string> names(const std::string& event_code, const std::string& email) const;

  private:
    std::filesystem::path folder(const std::string& event_code, const std::string& email) const;

    std::filesystem::path data_dir_;
    mutable std::mutex mutex_;
    unsigned long long counter_ = 0;
};

// The base name of a file name sent by a client: the part after the last "/" or "\".
// None when nothing usable is left ("", ".", "..", control characters, too long).
std::optional<std::string> upload_base_name(const std::string& sent_name);

}  // namespace lumora::devserver
