/*
 * Converts a moment to local calendar fields, using the thread-safe variant of each platform, and
 * formats them.
 */
#include "core/common/local_time.h"

#include <ctime>

namespace lumora {

std::string local_time_text(std::chrono::system_clock::time_point moment, const char* format) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    char text[64];
    const std::size_t length = std::strftime(text, sizeof text, format, &local);
    // strftime returns 0 when the text and its terminator exceed 64 bytes, which gives an empty
    // string here.
    return std::string(text, length);
}

}  // namespace lumora
