// The completeness check every photo passes before it is uploaded, decoded or not. It walks
// lengths and offsets taken from untrusted bytes, so it must never read outside them, never
// hang, and fail only with a message meant for the user.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/common/errors.h"
#include "core/photo/photo_complete.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Any other exception escapes and stops the fuzzer: it would reach the user as a library's
    // internal message.
    try {
        lumora::check_photo_complete(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const lumora::Failure& failure) {
        if (std::string_view(failure.what()).empty()) std::abort();
    }
    return 0;
}
