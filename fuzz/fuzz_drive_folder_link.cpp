// The Drive folder link as the local service reads it. An accepted link names one folder
// directly below the Drive root: never empty, ".", ".." or anything with a separator or NUL.

#include <cstdlib>
#include <string>

#include "devserver/drive.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto name =
        lumora::devserver::drive_folder_name(lumora::fuzz::text_from_bytes(data, size));
    if (!name) return 0;
    if (name->empty() || *name == "." || *name == ".." ||
        name->find_first_of(std::string("/\\\0", 3)) != std::string::npos) {
        std::abort();
    }
    return 0;
}
