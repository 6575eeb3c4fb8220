#pragma once

// Photos in the colour spaces photographers shoot in, each carrying its real ICC profile (made
// with Little CMS from the space's primaries, white point and tone curve), and what a
// colour-managed viewer shows of a photo.

#include <string>

#include <vips/vips8>

namespace lumora::testing {

enum class RgbSpace { AdobeRgb, ProPhoto, DisplayP3 };

const char* space_name(RgbSpace space);

// The space's ICC profile (version 4, matrix and tone curves).
std::string rgb_profile(RgbSpace space);

// A colourful, smooth width x height picture in 8-bit sRGB, within every space's gamut.
vips::VImage srgb_picture(int width, int height);

// The picture with its pixels expressed in `space` and the space's profile attached: 8 bits a
// sample, or 16 with `deep`.
vips::VImage picture_in(RgbSpace space, const vips::VImage& srgb, bool deep = false);

// Saves as a JPEG at quality 95 with the attached profile and, from 1 to 8, an EXIF orientation.
std::string jpeg_with_profile(const vips::VImage& image, int orientation);

// The photo as a colour-managed viewer shows it: decoded (not turned), its pixels brought from
// its embedded profile (CMYK: the library's generic one when it has none) to 8-bit sRGB; a photo
// without a profile is taken as sRGB.
vips::VImage shown_picture(const std::string& bytes);

// The mean difference of two pictures of the same size, in steps of 255, over every sample.
double mean_difference(const vips::VImage& a, const vips::VImage& b);

}  // namespace lumora::testing
