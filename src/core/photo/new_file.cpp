#include "core/photo/new_file.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <system_error>
#include <thread>

#include "core/common/errors.h"
#include "core/common/path_text.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32

// Windows: the hidden file is made with CREATE_NEW (never opening one that exists) and takes
// its name by MoveFileExW without MOVEFILE_REPLACE_EXISTING, which refuses a taken name.

std::string system_message(DWORD error) {
    return std::system_category().message(static_cast<int>(error));
}

fs::path hidden_name(const fs::path& folder, int attempt) {
    std::size_t thread = std::hash<std::thread::id>{}(std::this_thread::get_id()) % 1000000;
    return folder / (PENDING_FILE_PREFIX + std::to_string(::GetCurrentProcessId()) + "-" +
                     std::to_string(thread) + "-" + std::to_string(attempt) + PENDING_FILE_SUFFIX);
}

bool write_all(HANDLE file, const std::string& bytes) {
    const char* next = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 1u << 30));
        DWORD wrote = 0;
        if (!::WriteFile(file, next, chunk, &wrote, nullptr)) return false;
        next += wrote;
        left -= wrote;
    }
    return true;
}

bool is_taken_error(DWORD error) {
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
}

}  // namespace

PendingFile::PendingFile(const fs::path& folder, const std::string& bytes,
                         const std::string& shown_name) {
    constexpr int ATTEMPTS = 100;
    HANDLE file = INVALID_HANDLE_VALUE;
    DWORD cause = 0;
    for (int attempt = 0; attempt < ATTEMPTS && file == INVALID_HANDLE_VALUE; ++attempt) {
        hidden_ = hidden_name(folder, attempt);
        file = ::CreateFileW(hidden_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        cause = file == INVALID_HANDLE_VALUE ? ::GetLastError() : 0;
        if (file == INVALID_HANDLE_VALUE && !is_taken_error(cause)) break;
    }
    if (file == INVALID_HANDLE_VALUE) {
        published_ = true;  // nothing to remove
        throw Failure("Cannot create " + shown_name + ": " + system_message(cause));
    }
    // The bytes reach the disk before the name is given, so that not even a power cut leaves
    // the name on a short file.
    if (!write_all(file, bytes) || !::FlushFileBuffers(file)) cause = ::GetLastError();
    if (!::CloseHandle(file) && cause == 0) cause = ::GetLastError();
    if (cause != 0) {
        ::DeleteFileW(hidden_.c_str());
        published_ = true;
        throw Failure("Cannot write " + shown_name + ": " + system_message(cause));
    }
}

PendingFile::~PendingFile() {
    if (!published_) ::DeleteFileW(hidden_.c_str());
}

bool PendingFile::publish_as(const fs::path& path) {
    if (::MoveFileExW(hidden_.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH)) {
        published_ = true;
        return true;
    }
    const DWORD error = ::GetLastError();
    // A folder under the name refuses with "access denied" rather than "exists".
    std::error_code ec;
    if (is_taken_error(error) || fs::exists(fs::symlink_status(path, ec))) return false;
    throw Failure("Cannot create " + path_shown(path.filename()) + ": " + system_message(error));
}

#else

std::string system_message(int error) {
    return std::generic_category().message(error);
}

// A name no other writer uses: the process, the thread, and a count past leftovers of a killed
// process that had the same id.
fs::path hidden_name(const fs::path& folder, int attempt) {
    std::size_t thread = std::hash<std::thread::id>{}(std::this_thread::get_id()) % 1000000;
    return folder / (PENDING_FILE_PREFIX + std::to_string(::getpid()) + "-" +
                     std::to_string(thread) + "-" + std::to_string(attempt) + PENDING_FILE_SUFFIX);
}

bool write_all(int descriptor, const std::string& bytes) {
    const char* next = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t wrote = ::write(descriptor, next, left);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        next += wrote;
        left -= static_cast<std::size_t>(wrote);
    }
    return true;
}

// 0 when the file took the name, else the errno; EEXIST when the name was taken.
int rename_without_replacing(const fs::path& from, const fs::path& to) {
#ifdef __linux__
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) return errno;
#endif
    // Systems without an exclusive rename: a second link fails when the name exists.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
}

}  // namespace

PendingFile::PendingFile(const fs::path& folder, const std::string& bytes,
                         const std::string& shown_name) {
    constexpr int ATTEMPTS = 100;
    int descriptor = -1;
    for (int attempt = 0; attempt < ATTEMPTS && descriptor < 0; ++attempt) {
        hidden_ = hidden_name(folder, attempt);
        descriptor = ::open(hidden_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor < 0 && errno != EEXIST) break;
    }
    if (descriptor < 0) {
        int cause = errno;
        published_ = true;  // nothing to remove
        throw Failure("Cannot create " + shown_name + ": " + system_message(cause));
    }
    // The bytes reach the disk before the name is given, so that not even a power cut leaves
    // the name on a short file.
    int cause = 0;
    if (!write_all(descriptor, bytes) || ::fsync(descriptor) != 0) cause = errno;
    if (::close(descriptor) != 0 && cause == 0) cause = errno;
    if (cause != 0) {
        ::unlink(hidden_.c_str());
        published_ = true;
        throw Failure("Cannot write " + shown_name + ": " + system_message(cause));
    }
}

PendingFile::~PendingFile() {
    if (!published_) ::unlink(hidden_.c_str());
}

bool PendingFile::publish_as(const fs::path& path) {
    int error = rename_without_replacing(hidden_, path);
    if (error == EEXIST) return false;
    if (error != 0) {
        throw Failure("Cannot create " + path_shown(path.filename()) + ": " +
                      system_message(error));
    }
    published_ = true;
    return true;
}

#endif

}  // namespace lumora
