#pragma once

// 8-bit RGB pixels brought from a matrix-and-curves profile (Adobe RGB, Display P3, ProPhoto
// RGB and most camera and phone profiles are such) to sRGB, from tables made once per photo:
// the profile's curves into linear light, one matrix from its primaries to sRGB's, sRGB's curve
// out of it. Little CMS' own 8-bit path takes about 7 ns a pixel, a third of a fitting's CPU
// for a 12-megapixel photo. Internal to src/core/photo.

#include <lcms2.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace lumora::photo_codec {

class MatrixToSrgb {
  public:
    // Nothing when the profile is not an RGB profile of a matrix and curves.
    static std::optional<MatrixToSrgb> from(cmsHPROFILE profile);

    // Converts `count` pixels of `pixel_bytes` bytes each (3, or 4 with alpha, which stays)
    // where they lie.
    void convert(std::uint8_t* pixels, std::size_t count, int pixel_bytes) const;

  private:
    std::array<std::array<float, 256>, 3> linear_{};  // each channel's curve, per stored value
    std::array<float, 9> matrix_{};                   // linear RGB of the profile to linear sRGB
    std::vector<std::uint8_t> encoded_;               // linear sRGB, in ENCODED_STEPS, to 8 bits
};

}  // namespace lumora::photo_codec
