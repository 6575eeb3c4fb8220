/*
 * Converts RGB pixels to sRGB in two stages. The factory does all the profile reading and may
 * refuse at several points; once it succeeds, the object holds plain numbers and no longer needs
 * the profile. The conversion then looks each channel up as linear light, multiplies by one 3x3
 * matrix and looks each result up again as an 8-bit value.
 */
#include "core/photo/matrix_colours.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace lumora::photo_codec {
namespace {

// Steps of linear light in the table out of it: near black sRGB's curve rises 12.92 times as
// fast as light, so a step is a fifth of an 8-bit step there.
constexpr int ENCODED_STEPS = 16384;

struct ProfileClose {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};

// The matrix whose columns are the profile's primaries in XYZ (D50).
std::optional<std::array<double, 9>> primaries_of(cmsHPROFILE profile) {
    const cmsTagSignature tags[] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                    cmsSigBlueColorantTag};
    std::array<double, 9> matrix{};
    for (int column = 0; column < 3; ++column) {
        // The tag still belongs to the profile, so its numbers are copied out and nothing is freed
        // here.
        const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, tags[column]));
        if (!xyz) return std::nullopt;
        // Row-major order: X fills indices 0 to 2, Y 3 to 5 and Z 6 to 8, with one primary per
        // column.
        matrix[column] = xyz->X;
        matrix[3 + column] = xyz->Y;
        matrix[6 + column] = xyz->Z;
    }
    return matrix;
}

std::optional<std::array<double, 9>> inverse(const std::array<double, 9>& m) {
    const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                       m[2] * (m[3] * m[7] - m[4] * m[6]);
    // Primaries that lie in one plane have no inverse; dividing by a determinant this near zero
    // would fill the matrix with huge or infinite values.
    if (std::abs(det) < 1e-12) return std::nullopt;
    return std::array<double, 9>{
        (m[4] * m[8] - m[5] * m[7]) / det, (m[2] * m[7] - m[1] * m[8]) / det,
        (m[1] * m[5] - m[2] * m[4]) / det, (m[5] * m[6] - m[3] * m[8]) / det,
        (m[0] * m[8] - m[2] * m[6]) / det, (m[2] * m[3] - m[0] * m[5]) / det,
        (m[3] * m[7] - m[4] * m[6]) / det, (m[1] * m[6] - m[0] * m[7]) / det,
        (m[0] * m[4] - m[1] * m[3]) / det};
}

double srgb_encoded(double linear) {
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

}  // namespace

std::optional<MatrixToSrgb> MatrixToSrgb::from(cmsHPROFILE profile) {
    if (cmsGetColorSpace(profile) != cmsSigRgbData || !cmsIsMatrixShaper(profile)) {
        return std::nullopt;
    }
    std::unique_ptr<void, ProfileClose> srgb(cmsCreate_sRGBProfile());
    if (!srgb) return std::nullopt;
    const auto from_primaries = primaries_of(profile);
    const auto srgb_primaries = primaries_of(srgb.get());
    if (!from_primaries || !srgb_primaries) return std::nullopt;
    const auto to_srgb = inverse(*srgb_primaries);
    if (!to_srgb) return std::nullopt;

    MatrixToSrgb conversion;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            // The product applies right to left: profile RGB to XYZ, then XYZ to sRGB. A profile
            // with sRGB's own primaries gives nearly the identity.
            double sum = 0;
            for (int k = 0; k < 3; ++k)
                sum += (*to_srgb)[row * 3 + k] * (*from_primaries)[k * 3 + column];
            conversion.matrix_[row * 3 + column] = static_cast<float>(sum);
        }
    }
    const cmsTagSignature curves[] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    for (int channel = 0; channel < 3; ++channel) {
        const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(profile, curves[channel]));
        if (!curve) return std::nullopt;
        for (int value = 0; value < 256; ++value) {
            conversion.linear_[channel][value] =
                cmsEvalToneCurveFloat(curve, static_cast<cmsFloat32Number>(value) / 255);
        }
    }
    // One entry more than the steps, so that full light, index 16384, has its own.
    conversion.encoded_.resize(ENCODED_STEPS + 1);
    for (int step = 0; step <= ENCODED_STEPS; ++step) {
        const double encoded = srgb_encoded(static_cast<double>(step) / ENCODED_STEPS);
        conversion.encoded_[step] = static_cast<std::uint8_t>(std::lround(encoded * 255));
    }
    return conversion;
}

void MatrixToSrgb::convert(std::uint8_t* pixels, std::size_t count, int pixel_bytes) const {
    const float* m = matrix_.data();
    auto encode = [&](float linear) {
        // Colours outside sRGB's gamut come out below 0 or above 1, which would index outside the
        // table.
        const float clamped = std::clamp(linear, 0.0f, 1.0f);
        // Adding 0.5 rounds to the nearest step: linear 0.5 gives 8192.5, so index 8192, which
        // holds 188.
        return encoded_[static_cast<std::size_t>(clamped * ENCODED_STEPS + 0.5f)];
    };
    for (std::size_t i = 0; i < count; ++i, pixels += pixel_bytes) {
        // All three channels are read before any is written, since each output depends on all of
        // them.
        const float r = linear_[0][pixels[0]];
        const float g = linear_[1][pixels[1]];
        const float b = linear_[2][pixels[2]];
        pixels[0] = encode(m[0] * r + m[1] * g + m[2] * b);
        pixels[1] = encode(m[3] * r + m[4] * g + m[5] * b);
        pixels[2] = encode(m[6] * r + m[7] * g + m[8] * b);
    }
}

}  // namespace lumora::photo_codec
