#include "core/photo/photo_fit.h"

#include "core/common/errors.h"
#include "core/photo/fit_ladder.h"
#include "core/photo/vips_codec.h"

namespace lumora {
namespace {
thread_local int last_step_on_this_thread = -1;

// A camera JPEG (quality 90 to 98) shrinks to well under half its size at quality 88, so one
// at most 2.5 times the limit will most likely fit at the first step. Only a guess about cost:
// the answer is the same either way.
bool likely_fits_at_first_step(const std::string& data, long long max_bytes) {
    bool jpeg = data.size() > 2 && static_cast<unsigned char>(data[0]) == 0xFF &&
                static_cast<unsigned char>(data[1]) == 0xD8;
    return jpeg && static_cast<double>(data.size()) <= 2.5 * static_cast<double>(max_bytes);
}
}  // namespace

PhotoBytes fit_to_limit(const std::string& data, std::optional<long long> max_bytes) {
    last_step_on_this_thread = -1;
    if (!max_bytes || static_cast<long long>(data.size()) <= *max_bytes) {
        return PhotoBytes::unchanged();
    }
    if (!photo_codec::vips_available()) return PhotoBytes::unchanged();
    try {
        if (likely_fits_at_first_step(data, *max_bytes)) {
            // Decode and encode in one pass, without holding the whole picture: the same
            // bytes as the first step from memory. Abandoned as soon as it outgrows the limit.
            vips::VImage streamed = photo_codec::to_jpeg_model(photo_codec::open_image(data));
            auto first = photo_codec::encode_jpeg(
                streamed, {.quality = fit_ladder::QUALITY_STEPS[0]}, *max_bytes);
            if (first) {
                last_step_on_this_thread = 0;
                return PhotoBytes::fresh(std::move(*first));
            }
        }
        vips::VImage full = photo_codec::to_jpeg_model(photo_codec::decode_to_memory(data));
        fit_ladder::Choice choice = fit_ladder::choose_guided(full, *max_bytes);
        last_step_on_this_thread = choice.step;
        return PhotoBytes::fresh(std::move(choice.bytes));
    } catch (const vips::VError& error) {
        photo_codec::throw_as_failure(error);
    }
}

int last_fit_step_on_this_thread() {
    return last_step_on_this_thread;
}

}  // namespace lumora
