#pragma once

#include <chrono>
#include <string>

namespace lumora {

// The moment in this computer's time zone, written with a strftime format ("%Y%m%d-%H%M%S").
std::string local_time_text(std::chrono::system_clock::time_point moment, const char* format);

}  // namespace lumora
