// The preferences file read back at start-up: any bytes give an assignment or none.

#include <string_view>

#include "core/startup/prefs_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)lumora::parse_prefs_text(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
