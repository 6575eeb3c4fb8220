/*
 * Reads an entry's last write time, on Windows from its file attributes with a conversion to the
 * library's file clock, elsewhere through the standard library; both report failure through the
 * error code instead of throwing.
 */
#include "core/watch/modified_time.h"

#ifdef _WIN32
#include <windows.h>

#include <chrono>
#include <cstdint>
#endif

namespace lumora {

namespace fs = std::filesystem;

#ifdef _WIN32

fs::file_time_type modified_time(const fs::path& path, std::error_code& error) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        error.assign(static_cast<int>(GetLastError()), std::system_category());
        // As with the standard call, a failure yields the smallest time, so callers must check the
        // error before using the value.
        return fs::file_time_type::min();
    }
    error.clear();
    // FILETIME counts 100 ns ticks from 1601-01-01.
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
    // Equals 11,644,473,600 seconds, or 134,774 days, at 10,000,000 ticks a second.
    constexpr std::int64_t TICKS_FROM_1601_TO_1970 = 116'444'736'000'000'000;
    const std::int64_t ticks =
        (static_cast<std::int64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
        data.ftLastWriteTime.dwLowDateTime;
    const std::chrono::sys_time<Ticks> since_1970{Ticks(ticks - TICKS_FROM_1601_TO_1970)};
    return std::chrono::time_point_cast<fs::file_time_type::duration>(
        fs::file_time_type::clock::from_sys(since_1970));
}

#else

fs::file_time_type modified_time(const fs::path& path, std::error_code& error) {
    return fs::last_write_time(path, error);
}

#endif

}  // namespace lumora
