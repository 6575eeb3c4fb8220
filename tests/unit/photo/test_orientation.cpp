/*
 * Checks that apply_exif_orientation turns the pixels as the EXIF tag asks and returns an upright
 * JPEG without the tag. The sample photos carry a red corner, and the position of that corner
 * together with the new width and height identifies the turn. Other tests compare the result byte
 * for byte with the library's own rotation, check that there is nothing to do for upright or
 * unreadable input, and follow the colours of a CMYK photo through its embedded profile.
 */
#include <gtest/gtest.h>

#include <vips/vips8>

#include "core/photo/photo_fit.h"
#include "core/photo/vips_codec.h"
#include "support/sample_images.h"

namespace lumora {
namespace {

using testing::near;
using testing::pixel_at;
using testing::probe_image;

const testing::Rgb RED{255, 0, 0};

enum class Corner { TopLeft, TopRight, BottomLeft, BottomRight };

// Pairs an EXIF value with the corner where the red mark must end up. The corner alone is
// ambiguous, since 2 and 6 both give the top right; the swapped sides tell them apart.
struct OrientationCase {
    int orientation;
    Corner marked;  // where the stored top-left corner belongs when the photo is viewed
};

// Where each EXIF orientation puts the stored first row and first column.
const OrientationCase ORIENTATIONS[] = {
    {2, Corner::TopRight}, {3, Corner::BottomRight}, {4, Corner::BottomLeft}, {5, Corner::TopLeft},
    {6, Corner::TopRight}, {7, Corner::BottomRight}, {8, Corner::BottomLeft},
};

testing::Rgb corner_colour(const std::string& bytes, Corner corner, int width, int height) {
    // Samples the third pixel in from each edge, for example column 2 or 77 of 80, which keeps
    // clear of the outermost pixels.
    int x = (corner == Corner::TopLeft || corner == Corner::BottomLeft) ? 2 : width - 3;
    int y = (corner == Corner::TopLeft || corner == Corner::TopRight) ? 2 : height - 3;
    return pixel_at(bytes, x, y);
}

TEST(ApplyExifOrientation, TurnsThePixelsAsTheTagSays) {
    constexpr int WIDTH = 80;
    constexpr int HEIGHT = 60;
    for (const OrientationCase& c : ORIENTATIONS) {
        SCOPED_TRACE("orientation " + std::to_string(c.orientation));
        std::string photo = testing::make_jpeg(WIDTH, HEIGHT, c.orientation);
        ASSERT_EQ(probe_image(photo).orientation, c.orientation);

        PhotoBytes result = apply_exif_orientation(photo);
        ASSERT_TRUE(result.is_new());
        const std::string& upright = result.or_input(photo);
        testing::ImageInfo info = probe_image(upright);
        EXPECT_TRUE(info.is_jpeg);
        EXPECT_FALSE(info.has_exif);
        // Zero stands for a photo without an orientation tag, in line with the absent EXIF block.
        EXPECT_EQ(info.orientation, 0);
        EXPECT_EQ(info.bands, 3);
        // Orientations 5 to 8 include a quarter turn or a transposition, so an 80 x 60 photo
        // becomes 60 x 80.
        bool swapped = c.orientation >= 5;
        int width = swapped ? HEIGHT : WIDTH;
        int height = swapped ? WIDTH : HEIGHT;
        EXPECT_EQ(info.width, width);
        EXPECT_EQ(info.height, height);
        // All four corners are compared, so the red must be at the marked corner and at none of
        // the others.
        for (Corner corner :
             {Corner::TopLeft, Corner::TopRight, Corner::BottomLeft, Corner::BottomRight}) {
            EXPECT_EQ(near(corner_colour(upright, corner, width, height), RED), corner == c.marked)
                << "corner " << static_cast<int>(corner);
        }
    }
}

// The stored picture turned by the library's own operations, as one memory image.
vips::VImage turned_by_the_library(const std::string& bytes, int orientation) {
    vips::VImage stored = vips::VImage::new_from_buffer(bytes.data(), bytes.size(), "");
    // Handles only 3, 6 and 8: any other value would fall through to the 270-degree turn. The
    // mirrored orientations are not covered here.
    vips::VImage turned = orientation == 3   ? stored.rot(VIPS_ANGLE_D180)
                          : orientation == 6 ? stored.rot(VIPS_ANGLE_D90)
                                             : stored.rot(VIPS_ANGLE_D270);
    return vips::VImage(vips_image_copy_memory(turned.get_image()));
}

TEST(ApplyExifOrientation, EncodesTheLibrarysTurnAtQuality95) {
    // Odd sizes, taller than the decoder's strips; the larger photo fills a block of several
    // large pages.
    for (auto [width, height] : {std::pair{301, 517}, std::pair{1601, 1403}}) {
        for (int orientation : {3, 6, 8}) {
            SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " orientation " +
                         std::to_string(orientation));
            std::string tagged = testing::make_noise_jpeg(width, height, 92, orientation);
            PhotoBytes result = apply_exif_orientation(tagged);
            ASSERT_TRUE(result.is_new());
            // Equal bytes require the same pixels and the same encoder settings, so a change of
            // quality or of Huffman optimisation on either side breaks this test.
            std::string expected =
                *photo_codec::encode_jpeg(turned_by_the_library(tagged, orientation),
                                          {.quality = 95, .optimize_coding = true});
            EXPECT_EQ(result.or_input(tagged), expected);
        }
    }
}

TEST(ApplyExifOrientation, LeavesUprightAndUnreadableBytesAlone) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Input that cannot be decoded is no error here, unlike in fit_to_limit above its limit. The
    // truncated case does carry orientation 6 but has too little data left to turn, so the
    // original bytes are kept.
    const Case cases[] = {
        {"no EXIF block", testing::make_jpeg(40, 30, 0)},
        {"orientation 1", testing::make_jpeg(40, 30, 1)},
        {"PNG without EXIF", testing::make_png(40, 30, true)},
        {"not an image", std::string("certainly not a photo")},
        {"empty", std::string()},
        {"truncated JPEG", testing::make_jpeg(200, 150, 6).substr(0, 400)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(apply_exif_orientation(c.bytes).is_new());
    }
}

TEST(ApplyExifOrientation, IsIdempotent) {
    std::string photo = testing::make_jpeg(400, 300, 6);
    PhotoBytes once = apply_exif_orientation(photo);
    ASSERT_TRUE(once.is_new());
    const std::string& upright = once.or_input(photo);
    EXPECT_EQ(probe_image(upright).width, 300);
    EXPECT_EQ(probe_image(upright).height, 400);
    // The upright copy has lost its tag, so a second pass finds nothing to turn and causes no
    // further loss from re-encoding.
    EXPECT_FALSE(apply_exif_orientation(upright).is_new());
}

// Colours of a decoded photo in 8-bit sRGB at (x, y), converted with the given profile options.
testing::Rgb converted_at(const vips::VImage& image, int x, int y, vips::VOption* options) {
    // The call consumes the options object, so every conversion needs a fresh one. The converted
    // values are cut to whole numbers, which the tolerances of the callers absorb.
    std::vector<double> value = image.icc_transform("srgb", options).getpoint(x, y);
    return {static_cast<int>(value[0]), static_cast<int>(value[1]), static_cast<int>(value[2])};
}

TEST(ApplyExifOrientation, TurnedCmykPhotoKeepsTheColoursOfItsOwnProfile) {
    constexpr int WIDTH = 120;
    constexpr int HEIGHT = 80;
    std::string photo = testing::make_cmyk_jpeg(WIDTH, HEIGHT, 6);
    vips::VImage stored = vips::VImage::new_from_buffer(photo.data(), photo.size(), "");
    ASSERT_EQ(stored.interpretation(), VIPS_INTERPRETATION_CMYK);
    // The profile is removed from a copy, because removing metadata changes the image itself and
    // stored still needs its own profile below.
    vips::VImage without_profile = stored.copy();
    without_profile.remove(VIPS_META_ICC_NAME);

    std::string upright = apply_exif_orientation(photo).or_input(photo);
    ASSERT_EQ(probe_image(upright).width, HEIGHT);
    ASSERT_EQ(probe_image(upright).bands, 3);
    // Two columns on the middle row are followed through the turn: stored (30, 40) is shown at
    // (39, 30), and stored (90, 40) at (39, 90).
    for (int x : {WIDTH / 4, WIDTH * 3 / 4}) {
        const int y = HEIGHT / 2;
        SCOPED_TRACE("stored column " + std::to_string(x));
        // The colour according to the embedded profile is the expected one; the library's built-in
        // CMYK profile gives the colour that would appear if the embedded one were ignored.
        testing::Rgb own =
            converted_at(stored, x, y, vips::VImage::option()->set("embedded", true));
        testing::Rgb generic = converted_at(without_profile, x, y,
                                            vips::VImage::option()->set("input_profile", "cmyk"));
        // If both conversions gave similar colours, the final check could pass with the wrong
        // profile, so the sample must first show a clear difference.
        ASSERT_FALSE(near(own, generic, 30)) << "the sample's profile must make a difference";
        // Turned a quarter clockwise: stored (x, y) is shown at (HEIGHT - 1 - y, x).
        EXPECT_TRUE(near(pixel_at(upright, HEIGHT - 1 - y, x), own, 12));
    }
}

}  // namespace
}  // namespace lumora
