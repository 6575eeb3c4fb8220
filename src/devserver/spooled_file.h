#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>

namespace lumora::devserver {

// The bytes of one uploaded file part, written to disk as they arrive. The file is removed when
// this object ends, unless it was moved away meanwhile (Uploads::save renames it into place).
class SpooledFile {
  public:
    SpooledFile() = default;
    explicit SpooledFile(std::filesystem::path path);
    ~SpooledFile();
    SpooledFile(SpooledFile&& other) noexcept;
    SpooledFile& operator=(SpooledFile&& other) noexcept;
    SpooledFile(const SpooledFile&) = delete;
    SpooledFile& operator=(const SpooledFile&) = delete;

    bool write(const char* data, std::size_t length);
    // Flushes and closes; false when any write failed.
    bool finish();

    const std::filesystem::path& path() const { return path_; }
    std::uint64_t size() const { return size_; }

  private:
    void remove();

    std::filesystem::path path_;
    std::ofstream out_;
    std::uint64_t size_ = 0;
};

}  // namespace lumora::devserver
