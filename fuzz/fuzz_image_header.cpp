// The header check every photo passes before any pixel is decoded. It reads untrusted bytes
// (any file with a photo's name, any Drive download), so it must never read outside them,
// never throw, and give a verdict that the decoder can rely on.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/photo/image_header.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumora;
    const HeaderVerdict verdict =
        check_image_header(std::string_view(reinterpret_cast<const char*>(data), size));
    // A photo cleared for decoding names its format and fits within the pixel limit.
    if (verdict.decodable()) {
        if (!verdict.format) std::abort();
        if (verdict.width < 0 || verdict.height < 0) std::abort();
        if (verdict.width > 0 && verdict.height > MAX_PHOTO_PIXELS / verdict.width) std::abort();
    }
    (void)too_many_pixels_message(verdict.width, verdict.height);
    return 0;
}
