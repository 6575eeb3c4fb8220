/*
 * Checks that a photo with an ICC profile still shows the same picture after each way of
 * re-encoding it. A test builds a source photo in some colour space and hands it to an Operation;
 * expect_true_colours then decodes the result and compares it with the picture the source shows,
 * turned where the operation turns it. The result must carry no profile, so its numbers have to be
 * right as plain sRGB. One test leaves that path and holds the 8-bit conversion tables directly
 * against Little CMS.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

#include <lcms2.h>
#include <string>

#include <vips/vips8>

#include "core/photo/folder_compress.h"
#include "core/photo/matrix_colours.h"
#include "core/photo/photo_fit.h"
#include "core/photo/vips_codec.h"
#include "support/colour_profiles.h"
#include "support/sample_images.h"

namespace lumora {
namespace {

using testing::RgbSpace;
using vips::VImage;

constexpr int WIDTH = 240;
constexpr int HEIGHT = 160;
// The most a re-encoded photo may differ from the picture its source shows, in steps of 255:
// what the JPEG encoding itself costs, not a change of colour.
constexpr double MOST_DIFFERENCE = 2.0;

VImage decoded(const std::string& bytes) {
    return VImage::new_from_buffer(bytes.data(), bytes.size(), "");
}

// A re-encoding of the photo, and how the picture its source shows looks after it.
struct Operation {
    // Goes into the failure trace, so a mismatch tells which re-encoding caused it.
    const char* name;
    int orientation;  // of the source photo
    // Takes the encoded file rather than pixels, so that the profile and the orientation tag reach
    // the code under test.
    std::function<PhotoBytes(const std::string&)> apply;
    std::function<VImage(const VImage&)> shown_after;
};

// Tests below pick entries by index, 1 for the fit and 2 for the compression, so a new entry
// belongs at the end.
const Operation OPERATIONS[] = {
    {"turned", 6, [](const std::string& photo) { return apply_exif_orientation(photo); },
     [](const VImage& shown) { return shown.rot90(); }},
    {"fitted", 1,
     [](const std::string& photo) {
         // One byte under the photo's own size is the largest limit the input misses. The input
         // cannot be handed back unchanged, which is_new() would reject.
         return fit_to_limit(photo, static_cast<long long>(photo.size()) - 1);
     },
     [](const VImage& shown) { return shown; }},
    {"compressed", 1, [](const std::string& photo) { return normalize_jpeg(photo, "2mb"); },
     [](const VImage& shown) { return shown; }},
};

void expect_true_colours(const std::string& photo, const Operation& operation) {
    PhotoBytes result = operation.apply(photo);
    ASSERT_TRUE(result.is_new());
    const VImage out = decoded(result.or_input(photo));
    // A type of 0 means the field is absent. A profile left on converted pixels would make a
    // viewer convert them a second time.
    EXPECT_EQ(vips_image_get_typeof(out.get_image(), VIPS_META_ICC_NAME), 0u) << "no metadata";
    EXPECT_EQ(out.bands(), 3);
    const VImage shown = operation.shown_after(testing::shown_picture(photo));
    EXPECT_LE(testing::mean_difference(out, shown), MOST_DIFFERENCE);
}

TEST(ColourProfiles, AWideGamutPhotoShowsItsColoursAfterReencoding) {
    const VImage picture = testing::srgb_picture(WIDTH, HEIGHT);
    for (RgbSpace space : {RgbSpace::AdobeRgb, RgbSpace::ProPhoto, RgbSpace::DisplayP3}) {
        SCOPED_TRACE(testing::space_name(space));
        const VImage in_space = testing::picture_in(space, picture);
        for (const Operation& operation : OPERATIONS) {
            SCOPED_TRACE(operation.name);
            const std::string photo = testing::jpeg_with_profile(in_space, operation.orientation);
            // Without the conversion, the pixels as stored would be shown as sRGB.
            VImage stored = decoded(photo);
            // Decoding leaves the pixels as stored, so they are turned by hand. Otherwise the
            // different geometry alone would pass the check below, even with no shift of colour.
            if (operation.orientation == 6) stored = stored.rot90();
            // The stored pixels must be more than 3 steps off (2.0 + 1), so code that merely
            // dropped the profile would miss the bound of 2.0.
            ASSERT_GT(testing::mean_difference(
                          stored, operation.shown_after(testing::shown_picture(photo))),
                      MOST_DIFFERENCE + 1)
                << "the profile must matter for this picture";
            expect_true_colours(photo, operation);
        }
    }
}

// The tables of the 8-bit path give Little CMS' own conversion, within one step of 255.
TEST(ColourProfiles, TheEightBitTablesAgreeWithLittleCms) {
    // The fixed seed gives the same 65536 random pixels, 196608 samples, on each run.
    std::mt19937 random(3);
    std::vector<std::uint8_t> pixels(3 * 65536);
    for (std::uint8_t& sample : pixels) sample = static_cast<std::uint8_t>(random());
    for (RgbSpace space : {RgbSpace::AdobeRgb, RgbSpace::ProPhoto, RgbSpace::DisplayP3}) {
        SCOPED_TRACE(testing::space_name(space));
        const std::string bytes = testing::rgb_profile(space);
        cmsHPROFILE profile =
            cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        cmsHTRANSFORM reference = cmsCreateTransform(profile, TYPE_RGB_8, srgb, TYPE_RGB_8,
                                                     INTENT_RELATIVE_COLORIMETRIC, 0);
        std::vector<std::uint8_t> expected(pixels.size());
        cmsDoTransform(reference, pixels.data(), expected.data(), 65536);
        // The conversion works in place, so it gets a copy; the next colour space needs the same
        // input again.
        std::vector<std::uint8_t> ours = pixels;
        const auto tables = photo_codec::MatrixToSrgb::from(profile);
        ASSERT_TRUE(tables.has_value());
        tables->convert(ours.data(), 65536, 3);
        int most = 0;
        for (std::size_t i = 0; i < ours.size(); ++i)
            most = std::max(most, std::abs(ours[i] - expected[i]));
        EXPECT_LE(most, 1);
        cmsDeleteTransform(reference);
        cmsCloseProfile(srgb);
        cmsCloseProfile(profile);
    }
}

// Lightroom's usual export: 16 bits a sample in ProPhoto RGB.
TEST(ColourProfiles, ASixteenBitProPhotoTiffShowsItsColoursWhenFitted) {
    const VImage deep =
        testing::picture_in(RgbSpace::ProPhoto, testing::srgb_picture(WIDTH, HEIGHT), true);
    void* buffer = nullptr;
    size_t length = 0;
    deep.write_to_buffer(".tif", &buffer, &length);
    const std::string tiff(static_cast<const char*>(buffer), length);
    // The buffer is the caller's to free with GLib, and only after the string above has copied its
    // bytes.
    g_free(buffer);
    ASSERT_EQ(decoded(tiff).format(), VIPS_FORMAT_USHORT);
    expect_true_colours(tiff, OPERATIONS[1]);
}

TEST(ColourProfiles, ACmykPhotoBecomesTheSrgbPictureItsProfileShows) {
    const std::string photo = testing::make_cmyk_jpeg(WIDTH, HEIGHT, 1);
    ASSERT_EQ(decoded(photo).interpretation(), VIPS_INTERPRETATION_CMYK);
    // The turning entry is left out, because its shown_after rotates the picture and this photo is
    // not built from operation.orientation.
    for (const Operation& operation : {OPERATIONS[1], OPERATIONS[2]}) {
        SCOPED_TRACE(operation.name);
        expect_true_colours(photo, operation);
    }
}

// A photo tagged with sRGB's own profile shows the same picture after fitting.
TEST(ColourProfiles, AnSrgbTaggedPhotoKeepsItsColours) {
    // With sRGB on both sides the transform serves to attach the profile; the assertion below
    // confirms that it reached the file.
    const VImage tagged =
        testing::srgb_picture(WIDTH, HEIGHT)
            .icc_transform("srgb", VImage::option()->set("input_profile", "srgb"));
    const std::string photo = testing::jpeg_with_profile(tagged, 1);
    ASSERT_NE(vips_image_get_typeof(decoded(photo).get_image(), VIPS_META_ICC_NAME), 0u);
    expect_true_colours(photo, OPERATIONS[1]);
}

}  // namespace
}  // namespace lumora
