#pragma once

#include <filesystem>
#include <string_view>

namespace lumora {

// A new, empty folder in the system's temporary directory (TMPDIR honoured) whose name begins
// with the prefix and is made unique by the system. It is removed with everything in it by
// remove(), or at the latest when the object goes away.
class TemporaryFolder {
  public:
    // Fails with a message for the user when the folder cannot be created.
    explicit TemporaryFolder(std::string_view prefix);
    // Removes the folder if remove() did not; a failure here is ignored, because it only runs
    // while another failure is already on its way to the caller.
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Removes the folder now; fails with the system's message when it cannot.
    void remove();

  private:
    std::filesystem::path path_;
    bool removed_ = false;
};

}  // namespace lumora
