// The Drive scan answer and each image record in it. Besides "no crash", the one property that
// matters: a path accepted for storage never leaves the download folder.

#include <cstdlib>
#include <string_view>
#include <vector>

#include "core/common/errors.h"
#include "core/upload/drive_import.h"
#include "core/upload/drive_record.h"
#include "fuzz_input.h"

namespace {

// Relative, "/"-separated, no empty, "." or ".." component.
bool stays_below_root(std::string_view path) {
    if (path.empty() || path.front() == '/') return false;
    std::size_t start = 0;
    // `<=` gives a trailing slash its empty last component: for "a/" the second round starts at 2,
    // the size, and rejects it. For "a" the start moves to 2, past the size of 1, and the loop
    // ends.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(start, end - start);
        // Compares whole components, so a name such as "..a" passes.
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumora;
    DriveScan scan;
    try {
        scan = drive_scan_result(fuzz::answer_from_bytes(data, size));
    } catch (const Failure&) {
        return 0;
    }
    (void)drive_scan_message(scan);
    for (const DriveRecord& record : scan.images) {
        if (record.local_path) (void)drive_base_name(*record.local_path);
        // A record that is not refused is one the import would store.
        if (!record.refused && !stays_below_root(*record.safe_path)) std::abort();
    }
    for (const auto& stored : assign_storage_paths(scan.images)) {
        if (stored && !stays_below_root(*stored)) std::abort();
    }
    return 0;
}
