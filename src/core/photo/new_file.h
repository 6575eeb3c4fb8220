#pragma once

// Writing a file under a name that must not exist yet, so that the name never shows a partial
// file: the bytes go to a hidden file in the same folder first, reach the disk, and the file
// then takes its name without replacing anything. A crash or kill meanwhile leaves at most the
// hidden file (".lumora-….part"), never a short file under the name.

#include <filesystem>
#include <string>

namespace lumora {

// The hidden file's name: the prefix, this process's id, "-…" and the suffix. The id tells a
// later run whether the writer is gone (see stale_leftovers.h).
inline constexpr const char* PENDING_FILE_PREFIX = ".lumora-";
inline constexpr const char* PENDING_FILE_SUFFIX = ".part";

class PendingFile {
  public:
    // Writes the bytes to a hidden file in `folder`. Throws Failure, naming `shown_name`, when
    // the file cannot be made or written.
    PendingFile(const std::filesystem::path& folder, const std::string& bytes,
                const std::string& shown_name);
    // Removes the hidden file unless it took its name.
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Gives the file its name `path` (in the same folder). False when something exists there
    // already, which is then left as it is; throws Failure for any other refusal.
    bool publish_as(const std::filesystem::path& path);

  private:
    std::filesystem::path hidden_;
    bool published_ = false;
};

}  // namespace lumora
