#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/common/errors.h"
#include "core/photo/folder_compress.h"
#include "core/photo/memory_failure.h"
#include "core/photo/photo_fit.h"
#include "core/photo/vips_codec.h"
#include "support/sample_images.h"

namespace lumora {
namespace {

// The process's address space in use now, from the system's own count.
rlim_t address_space_in_use() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
    }
    return 0;
}

// What went wrong with one operation under the limit, or "" when it failed as it should.
std::string memory_failure_of(const std::function<void()>& operation) {
    try {
        operation();
        return "went through";
    } catch (const Failure& failure) {
        return failure.what() == std::string(NOT_ENOUGH_MEMORY) ? "" : failure.what();
    } catch (const std::exception& error) {
        return std::string("threw ") + error.what();
    }
}

// A child process whose address space leaves room for the program but not for a large photo's
// pixels: each re-encoding fails that photo with the memory message, and once there is room
// again the next photo goes through. The child says what went wrong and exits 1.
TEST(MemoryFailure, APhotoTooLargeForTheMemoryLeftFailsAloneAndTheNextGoesThrough) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's allocator ends the process when the address space runs out "
                    "instead of failing the allocation, so the limit cannot be tested under it";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string large = testing::make_noise_jpeg(4000, 3000, 90, 6);  // 36 MB decoded
    const std::string small = testing::make_jpeg(300, 200, 6);
    photo_codec::vips_available();
    const std::pair<const char*, std::function<void()>> operations[] = {
        {"fitted", [&] { fit_to_limit(large, 100000); }},
        {"turned", [&] { apply_exif_orientation(large); }},
        {"compressed", [&] { normalize_jpeg(large, "1mb"); }},
    };
    EXPECT_EXIT(
        {
            rlimit roomy{};
            getrlimit(RLIMIT_AS, &roomy);
            rlimit tight = roomy;
            tight.rlim_cur = address_space_in_use() + (16 << 20);
            setrlimit(RLIMIT_AS, &tight);
            bool all_right = true;
            for (const auto& [name, operation] : operations) {
                const std::string wrong = memory_failure_of(operation);
                if (!wrong.empty()) std::fprintf(stderr, "%s: %s\n", name, wrong.c_str());
                all_right = all_right && wrong.empty();
            }
            setrlimit(RLIMIT_AS, &roomy);
            if (!apply_exif_orientation(small).is_new()) {
                std::fprintf(stderr, "the small photo was not turned\n");
                all_right = false;
            }
            std::exit(all_right ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace lumora
