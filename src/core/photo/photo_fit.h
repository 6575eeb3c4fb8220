#pragma once

#include <optional>
#include <string>
#include <utility>

#include "core/photo/photo_input.h"

namespace lumora {

// The result of a photo operation: either "the input, unchanged" (no copy is made) or new bytes.
class PhotoBytes {
  public:
    static PhotoBytes unchanged() { return PhotoBytes(); }
    static PhotoBytes fresh(std::string bytes) {
        PhotoBytes result;
        result.new_bytes_ = std::move(bytes);
        return result;
    }
    // New bytes made by the fitting ladder at `step`.
    static PhotoBytes fitted(std::string bytes, int step) {
        PhotoBytes result = fresh(std::move(bytes));
        result.fit_step_ = step;
        return result;
    }

    bool is_new() const { return new_bytes_.has_value(); }
    // The bytes to use: the new ones, or the caller's input.
    const std::string& or_input(const std::string& input) const {
        return new_bytes_ ? *new_bytes_ : input;
    }
    // Moves the new bytes out, or hands the input back.
    std::string take_or(std::string&& input) {
        return new_bytes_ ? std::move(*new_bytes_) : std::move(input);
    }

    // The fitting ladder's step that made these bytes: 0..4 quality steps, 5..10 resample
    // steps, 11 last resort; -1 when no fitting made them.
    int fit_step() const { return fit_step_; }

  private:
    std::optional<std::string> new_bytes_;
    int fit_step_ = -1;
};

// Bakes the EXIF orientation into the pixels: orientation 2 to 8 gives a new JPEG at quality 95
// with optimised Huffman coding and no metadata; anything else, and any failure, the input,
// but for PhotoMemoryFailure (memory_failure.h), which is thrown.
PhotoBytes apply_exif_orientation(const PhotoInput& input);

// Fits the photo under max_bytes (absent: no limit): the input when it fits already (never
// decoded); else the first quality step (88, 82, 75, 68, 60) that fits, else the first of six
// Lanczos3 downscales by 0.85^n at quality 75, else the smallest at quality 60.
// Throws Failure with the image library's message when the bytes do not decode, and
// PhotoMemoryFailure when there is not enough memory for the photo.
PhotoBytes fit_to_limit(const PhotoInput& input, std::optional<long long> max_bytes);

}  // namespace lumora
