/*
 * Takes a lock by opening the file and trying once, without waiting for a holder. try_take turns
 * the attempt into an exception, a null pointer or a FileLock that owns the open handle, and
 * destroying that object closes the handle and so ends the lock.
 */
#include "core/common/file_lock.h"

#include <cstdint>
#include <string>
#include <system_error>

#include "core/common/errors.h"
#include "core/common/path_text.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace lumora {

namespace {

// A nonzero error means the open failed; error 0 with taken false means the file opened but the
// lock was not obtained. The handle is meaningful only when taken is true.
struct Attempt {
    std::intptr_t handle = -1;
    bool taken = false;
    int error = 0;  // the system's error when the file could not be opened
};

// The one platform step: open the file and try the lock without waiting.
Attempt open_and_try_lock(const std::filesystem::path& file) {
    Attempt attempt;
#if defined(_WIN32)
    // Sharing is allowed so that a second process can open the file as well and is turned away at
    // the lock, not by a failed open.
    HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        attempt.error = static_cast<int>(::GetLastError());
        return attempt;
    }
    OVERLAPPED whole{};
    // Locks one byte at offset 0, which Windows allows even in an empty file.
    if (::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                     &whole)) {
        attempt.handle = reinterpret_cast<std::intptr_t>(handle);
        attempt.taken = true;
    } else {
        ::CloseHandle(handle);
    }
#else
    // O_CLOEXEC matters because a flock lock belongs to the open file description: a program
    // started by exec would otherwise inherit it and could keep the lock alive.
    const int descriptor = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        attempt.error = errno;
        return attempt;
    }
    int locked = 0;
    do {
        // Tried again after EINTR, so that a signal is not mistaken for another holder.
        locked = ::flock(descriptor, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked == 0) {
        attempt.handle = descriptor;
        attempt.taken = true;
    } else {
        ::close(descriptor);
    }
#endif
    return attempt;
}

// Closing the file lets go of its lock.
void close_locked(std::intptr_t handle) {
#if defined(_WIN32)
    ::CloseHandle(reinterpret_cast<HANDLE>(handle));
#else
    ::close(static_cast<int>(handle));
#endif
}

// GetLastError codes and errno values are numbered differently, so each platform needs its own
// category.
std::string system_message(int error) {
#if defined(_WIN32)
    return std::system_category().message(error);
#else
    return std::generic_category().message(error);
#endif
}

}  // namespace

std::unique_ptr<FileLock> FileLock::try_take(const std::filesystem::path& file) {
    const Attempt attempt = open_and_try_lock(file);
    if (attempt.error != 0) {
        throw Failure("Cannot open the lock file " + path_shown(file) + ": " +
                      system_message(attempt.error));
    }
    if (!attempt.taken) return nullptr;
    // Uses new because std::make_unique cannot reach the private constructor.
    return std::unique_ptr<FileLock>(new FileLock(attempt.handle));
}

FileLock::~FileLock() {
    close_locked(handle_);
}

}  // namespace lumora
