#include "core/photo/photo_fit.h"

#include "core/common/errors.h"
#include "core/photo/fit_ladder.h"
#include "core/photo/vips_codec.h"

namespace lumora {
namespace {
thread_local int last_step_on_this_thread = -1;

}  // namespace

PhotoBytes fit_to_limit(const std::string& data, std::optional<long long> max_bytes) {
    last_step_on_this_thread = -1;
    if (!max_bytes || static_cast<long long>(data.size()) <= *max_bytes) {
        return PhotoBytes::unchanged();
    }
    if (!photo_codec::vips_available()) return PhotoBytes::unchanged();
    try {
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
