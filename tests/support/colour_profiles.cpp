/*
 * Builds RGB profiles with Little CMS, paints a smooth test picture and measures how far two
 * pictures differ. One pixel conversion serves both directions: picture_in takes sRGB pixels into
 * a space and attaches that space's profile, and shown_picture reads the profile back out of an
 * encoded photo and brings its pixels to sRGB. Profile handles are closed by the function that
 * asked for them.
 */
#include "support/colour_profiles.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace lumora::testing {
namespace {

using vips::VImage;

struct Space {
    const char* name;
    cmsCIExyY white;
    cmsCIExyYTRIPLE primaries;
    double gamma;  // 0: sRGB's curve
};

Space space_of(RgbSpace space) {
    const cmsCIExyY d65{0.3127, 0.3290, 1.0};
    const cmsCIExyY d50{0.3457, 0.3585, 1.0};
    switch (space) {
        case RgbSpace::AdobeRgb:
            return {"Adobe RGB (1998)",
                    d65,
                    {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}},
                    563.0 / 256};
        case RgbSpace::ProPhoto:
            return {"ProPhoto RGB",
                    d50,
                    {{0.7347, 0.2653, 1}, {0.1596, 0.8404, 1}, {0.0366, 0.0001, 1}},
                    1.8};
        case RgbSpace::DisplayP3:
            return {
                "Display P3", d65, {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}}, 0};
    }
    throw std::logic_error("unknown space");
}

cmsHPROFILE open_space(RgbSpace space) {
    const Space s = space_of(space);
    // Parameters of Little CMS curve type 4, in the order g, a, b, c, d: (a * x + b)^g from d
    // upwards and c * x below it. The two pieces meet at d: 0.04045 / 12.92 and ((0.04045 + 0.055)
    // / 1.055)^2.4 are both about 0.00313.
    const cmsFloat64Number srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    cmsToneCurve* curve = s.gamma > 0 ? cmsBuildGamma(nullptr, s.gamma)
                                      : cmsBuildParametricToneCurve(nullptr, 4, srgb);
    // One curve serves red, green and blue. The profile keeps its own copies, so the curve is
    // freed once, and the description below likewise after it is written.
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&s.white, &s.primaries, curves);
    cmsFreeToneCurve(curve);
    cmsMLU* description = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(description, "en", "US", s.name);
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, description);
    cmsMLUfree(description);
    return profile;
}

std::string saved(cmsHPROFILE profile) {
    // The first call, without a buffer, only reports the size; the second fills a string of that
    // length.
    cmsUInt32Number length = 0;
    cmsSaveProfileToMem(profile, nullptr, &length);
    std::string bytes(length, '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &length);
    return bytes;
}

// Converts an 8- or 16-bit RGB image between two profiles, with the conversion of a viewer.
VImage converted(const VImage& image, cmsHPROFILE from, cmsHPROFILE to, bool deep_out) {
    const bool deep_in = image.format() == VIPS_FORMAT_USHORT;
    // One continuous block of memory lets the transform run over width * height pixels as a single
    // row. It reads three samples a pixel, so the image must have exactly three bands.
    VImage in = image.copy_memory();
    const int pixels = in.width() * in.height();
    std::vector<unsigned char> out(static_cast<size_t>(pixels) * 3 * (deep_out ? 2 : 1));
    cmsHTRANSFORM transform =
        cmsCreateTransform(from, deep_in ? TYPE_RGB_16 : TYPE_RGB_8, to,
                           deep_out ? TYPE_RGB_16 : TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    if (!transform) throw std::runtime_error("no colour transform");
    cmsDoTransform(transform, VIPS_IMAGE_ADDR(in.get_image(), 0, 0), out.data(),
                   static_cast<cmsUInt32Number>(pixels));
    cmsDeleteTransform(transform);
    // The copy is needed because out ends with this function.
    VipsImage* raw =
        vips_image_new_from_memory_copy(out.data(), out.size(), in.width(), in.height(), 3,
                                        deep_out ? VIPS_FORMAT_USHORT : VIPS_FORMAT_UCHAR);
    if (!raw) throw std::runtime_error(vips_error_buffer());
    VImage result(raw);
    return result.copy(VImage::option()->set(
        "interpretation", deep_out ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_sRGB));
}

std::string profile_of(const VImage& image) {
    if (vips_image_get_typeof(image.get_image(), VIPS_META_ICC_NAME) == 0) return {};
    const void* data = nullptr;
    size_t length = 0;
    vips_image_get_blob(image.get_image(), VIPS_META_ICC_NAME, &data, &length);
    return std::string(static_cast<const char*>(data), length);
}

}  // namespace

const char* space_name(RgbSpace space) {
    return space_of(space).name;
}

std::string rgb_profile(RgbSpace space) {
    cmsHPROFILE profile = open_space(space);
    std::string bytes = saved(profile);
    cmsCloseProfile(profile);
    return bytes;
}

VImage srgb_picture(int width, int height) {
    VImage xy = VImage::xyz(width, height);
    // x and y run from 0 to just under 1, so red climbs from 30 towards 220, green falls from 200
    // towards 50, and blue rises from 60 towards 230 at the lower left. In the middle, x = y = 0.5
    // gives 125, 125 and 102.5 before the cast.
    VImage x = xy[0] * (1.0 / width);
    VImage y = xy[1] * (1.0 / height);
    // Strong but not extreme colours: every space holds them.
    VImage red = 30 + x * 190;
    VImage green = 200 - y * 150;
    VImage blue = 60 + (x * -1 + 1) * y * 170;
    return red.bandjoin(green)
        .bandjoin(blue)
        .cast(VIPS_FORMAT_UCHAR)
        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

VImage picture_in(RgbSpace space, const VImage& srgb, bool deep) {
    cmsHPROFILE from = cmsCreate_sRGBProfile();
    cmsHPROFILE to = open_space(space);
    VImage result = converted(srgb, from, to, deep);
    const std::string profile = saved(to);
    cmsCloseProfile(from);
    cmsCloseProfile(to);
    // Attached last, because the converted image is built from bare samples and carries no
    // metadata.
    vips_image_set_blob_copy(result.get_image(), VIPS_META_ICC_NAME, profile.data(),
                             profile.size());
    return result;
}

std::string jpeg_with_profile(const VImage& image, int orientation) {
    // A copy, so that the orientation is set on this header and not on the caller's image.
    VImage out = image.copy();
    if (orientation >= 1) out.set("orientation", orientation);
    void* buffer = nullptr;
    size_t length = 0;
    out.write_to_buffer(".jpg", &buffer, &length, VImage::option()->set("Q", 95));
    std::string bytes(static_cast<const char*>(buffer), length);
    g_free(buffer);
    return bytes;
}

VImage shown_picture(const std::string& bytes) {
    // In memory of its own: the result may outlive the bytes.
    VImage decoded = VImage::new_from_buffer(bytes.data(), bytes.size(), "").copy_memory();
    const std::string profile = profile_of(decoded);
    // CMYK has four samples a pixel and cannot go through converted(), which reads three. With
    // embedded set, the photo's own profile is used and the generic one is the fallback.
    if (decoded.interpretation() == VIPS_INTERPRETATION_CMYK) {
        vips::VOption* options = VImage::option()->set("input_profile", "cmyk");
        if (!profile.empty()) options->set("embedded", true);
        return decoded.icc_transform("srgb", options);
    }
    if (profile.empty()) return decoded;
    cmsHPROFILE from =
        cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
    cmsHPROFILE to = cmsCreate_sRGBProfile();
    VImage result = converted(decoded, from, to, false);
    cmsCloseProfile(from);
    cmsCloseProfile(to);
    return result;
}

double mean_difference(const VImage& a, const VImage& b) {
    if (a.width() != b.width() || a.height() != b.height() || a.bands() != b.bands()) {
        throw std::runtime_error("pictures of different sizes");
    }
    // The absolute value comes before the mean, so differences of +3 and -1 average to 2 and do
    // not cancel out to 1. Nothing is scaled, so steps of 255 need 8-bit pictures.
    return (a.cast(VIPS_FORMAT_FLOAT) - b.cast(VIPS_FORMAT_FLOAT)).abs().avg();
}

}  // namespace lumora::testing
