// The uploaded-filenames answer body. A body without a usable shape is a Failure (the caller
// then falls back to the validation answer); nothing else may escape.

#include <nlohmann/json.hpp>

#include "core/common/errors.h"
#include "core/net/service.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumora;
    try {
        (void)uploaded_filenames_result(fuzz::text_from_bytes(data, size));
    } catch (const Failure&) {
    } catch (const nlohmann::json::parse_error&) {
        // Not JSON at all: the caller's fallback handles it.
    }
    return 0;
}
