/*
 * Opens a file as a binary C stream; on Windows it passes from a system handle to a C descriptor
 * to a FILE, each step taking over the one before, and elsewhere fopen does it all.
 */
#include "core/common/read_stream.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#endif

namespace lumora {

#ifdef _WIN32

namespace {

// The C runtime's errno for what CreateFileW reported, as _wfopen would set it.
int errno_for(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EACCES;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        default:
            // Anything unlisted still gives a nonzero errno, so a failed open never looks like no
            // error.
            return EIO;
    }
}

}  // namespace

std::FILE* open_read_stream(const std::filesystem::path& path) {
    // FILE_SHARE_DELETE is what lets others rename or delete the file while this handle is open.
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = errno_for(GetLastError());
        return nullptr;
    }
    const int descriptor =
        _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    // No descriptor owns the handle yet, so it is closed directly.
    if (descriptor < 0) {
        CloseHandle(handle);
        errno = EMFILE;
        return nullptr;
    }
    std::FILE* stream = _fdopen(descriptor, "rb");
    // The descriptor owns the handle by now, so closing it closes both.
    if (stream == nullptr) _close(descriptor);
    return stream;
}

#else

std::FILE* open_read_stream(const std::filesystem::path& path) {
    return std::fopen(path.c_str(), "rb");
}

#endif

}  // namespace lumora
