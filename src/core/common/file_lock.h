#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

namespace lumora {

// An exclusive lock on a file that every process of this user sees (flock on Linux and macOS,
// LockFileEx on Windows), also between two locks of one process. The system lets go of it when
// the process ends, however it ends, so a killed run never leaves a lock behind. The file itself
// stays; only the lock comes and goes.
class FileLock {
  public:
    // Takes the lock on `file` (made owner-only when missing) when no one holds it; null when
    // someone does. Throws Failure when the file cannot be made or opened.
    static std::unique_ptr<FileLock> try_take(const std::filesystem::path& file);
    ~FileLock();  // lets go
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

  private:
    explicit FileLock(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_;
};

}  // namespace lumora
