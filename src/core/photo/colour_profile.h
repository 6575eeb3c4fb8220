#pragma once

// A re-encoded photo carries no metadata, so a viewer shows its pixels as sRGB: before they are
// encoded, the pixels of a photo with its own colour profile are brought from that profile to
// sRGB, or the picture would change colour. Internal to src/core/photo.

#include <vips/vips8>

namespace lumora::photo_codec {

// Brings the pixels of a decoded RGB or grey photo of 8 or 16 bits in memory from its profile
// to sRGB (grey to sRGB's tone curve) where they lie, once, and drops the profile. Any other
// photo keeps its pixels and its profile for in_srgb_colours. A profile that describes sRGB
// changes nothing; one that cannot be read or does not fit the picture is dropped, passed over
// as viewers pass it over.
void convert_colours_in_place(const vips::VImage& decoded);

// The image with its colours in sRGB and no profile: what convert_colours_in_place left, as
// the pixels are read (CMYK through its own profile or the library's generic CMYK one). An
// image without a profile, and not CMYK, is given back as it is.
vips::VImage in_srgb_colours(const vips::VImage& image);

}  // namespace lumora::photo_codec
