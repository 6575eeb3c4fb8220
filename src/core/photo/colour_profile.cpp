/*
 * Brings pixels to sRGB by two routes that run in order. convert_colours_in_place goes first: it
 * rewrites 8- and 16-bit grey or RGB pixels already in memory, then removes the profile.
 * in_srgb_colours follows and takes a profile still being there, or a CMYK picture, as the sign
 * that work is left for the library. The profile in the image's metadata is thus the state the two
 * share, and its removal keeps a picture from being converted twice.
 */
#include "core/photo/colour_profile.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/photo/matrix_colours.h"

namespace lumora::photo_codec {
namespace {

using vips::VImage;

struct ProfileClose {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileClose>;

struct TransformDelete {
    void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using Transform = std::unique_ptr<void, TransformDelete>;

struct CurveFree {
    void operator()(cmsToneCurve* curve) const { cmsFreeToneCurve(curve); }
};
using Curve = std::unique_ptr<cmsToneCurve, CurveFree>;

// sRGB's tone curve: linear near black, then a 2.4 power.
Curve srgb_curve() {
    // In the order curve type 4 wants: power, scale, offset, slope of the linear part, and the
    // input where the two parts meet. At 0.04045 the line gives 0.04045 / 12.92, about 0.0031; at
    // 1 the power part gives 1.
    const cmsFloat64Number parameters[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    return Curve(cmsBuildParametricToneCurve(nullptr, 4, parameters));
}

Profile embedded_profile(VipsImage* image) {
    if (vips_image_get_typeof(image, VIPS_META_ICC_NAME) == 0) return nullptr;
    const void* data = nullptr;
    size_t length = 0;
    if (vips_image_get_blob(image, VIPS_META_ICC_NAME, &data, &length) != 0) {
        vips_error_clear();
        return nullptr;
    }
    // Little CMS takes a 32-bit length, so the cast below would cut a longer one.
    if (length > UINT32_MAX) return nullptr;
    return Profile(cmsOpenProfileFromMem(data, static_cast<cmsUInt32Number>(length)));
}

bool near(const cmsCIEXYZ& a, const cmsCIEXYZ& b) {
    constexpr double CLOSE = 0.002;
    return std::abs(a.X - b.X) < CLOSE && std::abs(a.Y - b.Y) < CLOSE &&
           std::abs(a.Z - b.Z) < CLOSE;
}

// Whether a matrix-and-curves RGB profile is sRGB's own (photos from many cameras and editors
// carry one): its primaries and tone curves within half a step of 255 of sRGB's. Converting
// through it would change nothing but cost the time.
bool describes_srgb(cmsHPROFILE profile) {
    if (cmsGetColorSpace(profile) != cmsSigRgbData || !cmsIsMatrixShaper(profile)) return false;
    Profile srgb(cmsCreate_sRGBProfile());
    const Curve reference = srgb_curve();
    if (!srgb || !reference) return false;
    const cmsTagSignature colorants[] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                         cmsSigBlueColorantTag};
    for (cmsTagSignature tag : colorants) {
        const auto* ours = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, tag));
        const auto* theirs = static_cast<const cmsCIEXYZ*>(cmsReadTag(srgb.get(), tag));
        if (!ours || !theirs || !near(*ours, *theirs)) return false;
    }
    const cmsTagSignature curves[] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    for (cmsTagSignature tag : curves) {
        const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(profile, tag));
        if (!curve) return false;
        // Compares at 33 evenly spaced inputs. At 0.5 a plain 2.2 power gives about 0.2176 against
        // 0.2140, more than the 0.00196 allowed, so such a profile is not taken for sRGB.
        for (int step = 0; step <= 32; ++step) {
            const float at = static_cast<float>(step) / 32;
            const float difference =
                cmsEvalToneCurveFloat(curve, at) - cmsEvalToneCurveFloat(reference.get(), at);
            if (std::abs(difference) > 0.5f / 255) return false;
        }
    }
    return true;
}

// The pixel layout Little CMS reads, for the pictures that are converted where they lie.
std::optional<cmsUInt32Number> layout_of(const VipsImage* image) {
    const bool deep = image->BandFmt == VIPS_FORMAT_USHORT;
    if (!deep && image->BandFmt != VIPS_FORMAT_UCHAR) return std::nullopt;
    switch (image->Bands) {
        case 1:
            return deep ? TYPE_GRAY_16 : TYPE_GRAY_8;
        case 2:
            return deep ? TYPE_GRAYA_16 : TYPE_GRAYA_8;
        case 3:
            return deep ? TYPE_RGB_16 : TYPE_RGB_8;
        // CMYK has four bands too, but convert_colours_in_place turns it away before asking for a
        // layout.
        case 4:
            return deep ? TYPE_RGBA_16 : TYPE_RGBA_8;
        default:
            return std::nullopt;
    }
}

// Only pixels held in a memory buffer may be overwritten; an image mapped from a file or computed
// on demand is left for in_srgb_colours.
bool writable_in_memory(const VipsImage* image) {
    return image->data != nullptr &&
           (image->dtype == VIPS_IMAGE_SETBUF || image->dtype == VIPS_IMAGE_SETBUF_FOREIGN);
}

// Converts the pixels where they lie (same layout in and out), a strip of rows at a time.
void convert_in_place(VipsImage* image, cmsHPROFILE from, cmsUInt32Number layout) {
    const bool grey = image->Bands <= 2;
    // A profile of the wrong kind leaves the pixels alone; the caller still drops it.
    if (cmsGetColorSpace(from) != (grey ? cmsSigGrayData : cmsSigRgbData)) return;
    if (!grey && describes_srgb(from)) return;
    Profile to;
    if (grey) {
        const Curve curve = srgb_curve();
        to.reset(cmsCreateGrayProfile(cmsD50_xyY(), curve.get()));
    } else {
        to.reset(cmsCreate_sRGBProfile());
    }
    if (!to) return;
    const bool eight_bit_rgb = layout == TYPE_RGB_8 || layout == TYPE_RGBA_8;
    if (eight_bit_rgb) {
        if (const std::optional<MatrixToSrgb> matrix = MatrixToSrgb::from(from)) {
            // Rows of a memory image lie back to back, so the whole picture goes as one run of
            // width times height pixels.
            matrix->convert(static_cast<std::uint8_t*>(VIPS_IMAGE_ADDR(image, 0, 0)),
                            static_cast<std::size_t>(image->Xsize) * image->Ysize, image->Bands);
            return;
        }
    }
    Transform transform(cmsCreateTransform(from, layout, to.get(), layout,
                                           INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_COPY_ALPHA));
    if (!transform) return;
    // Little CMS counts pixels in 32 bits, and strips keep each count small: 150 rows go as 64, 64
    // and 22, while 70,000 by 70,000 pixels in one call would overflow.
    constexpr int STRIP_ROWS = 64;
    for (int top = 0; top < image->Ysize; top += STRIP_ROWS) {
        const int rows = std::min(STRIP_ROWS, image->Ysize - top);
        void* pixels = VIPS_IMAGE_ADDR(image, 0, top);
        cmsDoTransform(transform.get(), pixels, pixels,
                       static_cast<cmsUInt32Number>(image->Xsize) * rows);
    }
}

// Through the library, as the pixels are read: CMYK (whose profile the library's generic one
// stands in for) and the models converted nowhere else.
VImage converted_by_library(const VImage& image, bool cmyk) {
    if (!vips_icc_present()) return image;
    vips::VOption* options = VImage::option()->set("embedded", true)->set("depth", 8);
    // The embedded profile is preferred when there is one; this names the fallback.
    if (cmyk) options->set("input_profile", "cmyk");
    try {
        return image.icc_transform("srgb", options);
    } catch (const vips::VError&) {
        vips_error_clear();
        return image;
    }
}

}  // namespace

// A VImage is a handle on a shared image, so despite the const the change is seen through every
// copy of it.
void convert_colours_in_place(const VImage& decoded) {
    VipsImage* image = decoded.get_image();
    if (image->Type == VIPS_INTERPRETATION_CMYK) return;
    if (vips_image_get_typeof(image, VIPS_META_ICC_NAME) == 0) return;
    const std::optional<cmsUInt32Number> layout = layout_of(image);
    // Leaving here keeps the profile, which tells in_srgb_colours to convert later.
    if (!layout || !writable_in_memory(image)) return;
    if (Profile profile = embedded_profile(image)) convert_in_place(image, profile.get(), *layout);
    // Runs after the profile is closed at the end of the if, and even when nothing was converted,
    // so that in_srgb_colours does not try again.
    vips_image_remove(image, VIPS_META_ICC_NAME);
}

VImage in_srgb_colours(const VImage& image) {
    VipsImage* raw = image.get_image();
    // CMYK goes on even without a profile, since converted_by_library names one to fall back on.
    const bool cmyk = raw->Type == VIPS_INTERPRETATION_CMYK && raw->Bands >= 4;
    if (!cmyk && vips_image_get_typeof(raw, VIPS_META_ICC_NAME) == 0) return image;
    return converted_by_library(image, cmyk);
}

}  // namespace lumora::photo_codec
