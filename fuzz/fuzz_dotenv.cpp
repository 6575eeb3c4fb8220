// The .env file and the settings built from it. A bad value fails with a Failure naming it.

#include "core/common/errors.h"
#include "core/startup/config.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumora;
    const EnvironmentList entries = parse_dotenv_text(fuzz::text_from_bytes(data, size));
    fuzz::allow_failure([&] { (void)load_settings({}, entries); });
    return 0;
}
