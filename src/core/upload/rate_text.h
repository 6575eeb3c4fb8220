#pragma once

#include <string>

namespace lumora {

// A rate in a unit that fits it: "3.2 MB/s" from 0.1 MB/s up, "30 KB/s" below (at least
// "1 KB/s", so that bytes going out never read as nothing). 1 MB = 1024 KB = 1,048,576 bytes.
std::string rate_text(double bytes_per_second);

// A speed limit as set: "2 MB/s", "1.5 MB/s", "0.25 MB/s"; below 0.1 MB/s in KB/s ("50 KB/s").
std::string speed_limit_text(double bytes_per_second);

}  // namespace lumora
