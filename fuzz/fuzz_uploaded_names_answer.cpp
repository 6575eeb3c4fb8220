// The uploaded-filenames answer body. A body that is not JSON or has no usable shape is a
// Failure (the caller then falls back to the validation answer); nothing else may escape.

#include "core/net/service.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumora;
    fuzz::allow_failure(
        [&] { (void)uploaded_filenames_result(fuzz::text_from_bytes(data, size)); });
    return 0;
}
