/*
 * Checks encode_jpeg by decoding what it wrote: colour models and band values must survive, the
 * size cap must hold to the byte, and pictures that cannot be encoded must throw Failure. The
 * pictures are either flat colours made in memory or decoded samples. A cap that is too small is
 * an ordinary outcome, reported as an empty optional, whereas bad pixels are an error.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/common/errors.h"
#include "core/photo/jpeg_encoder.h"
#include "core/photo/vips_codec.h"
#include "support/sample_images.h"

namespace lumora {
namespace {

namespace codec = photo_codec;
using vips::VImage;

// Decodes into memory (the bytes may go away afterwards).
VImage decode(const std::string& bytes) {
    // The library neither copies the buffer nor decodes it yet. The copy on the next line does the
    // decoding, and the returned wrapper takes over the reference to it.
    VImage lazy = VImage::new_from_buffer(bytes.data(), bytes.size(), "");
    return VImage(vips_image_copy_memory(lazy.get_image()));
}

// A flat picture in the given colour model, with a different value per band.
VImage flat(int bands, VipsInterpretation kind) {
    std::vector<double> values = {30, 160, 90, 20};
    // Cuts the list to the band count: grey keeps 30, RGB keeps 30, 160 and 90, and CMYK uses all
    // four.
    values.resize(static_cast<size_t>(bands));
    return VImage::black(96, 64, VImage::option()->set("bands", bands))
        .new_from_image(values)
        .cast(VIPS_FORMAT_UCHAR)
        .copy(VImage::option()->set("interpretation", kind));
}

TEST(JpegEncoder, EveryColourModelReadsBackAsWritten) {
    ASSERT_TRUE(codec::vips_available());
    struct Case {
        const char* name;
        int bands;
        VipsInterpretation kind;
    };
    const Case cases[] = {{"grey", 1, VIPS_INTERPRETATION_B_W},
                          {"RGB", 3, VIPS_INTERPRETATION_sRGB},
                          {"CMYK", 4, VIPS_INTERPRETATION_CMYK}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VImage picture = flat(c.bands, c.kind);
        std::string bytes = *codec::encode_jpeg(picture, {.quality = 95});
        testing::ImageInfo info = testing::probe_image(bytes);
        EXPECT_TRUE(info.is_jpeg);
        EXPECT_FALSE(info.has_exif);
        VImage back = decode(bytes);
        ASSERT_EQ(back.bands(), c.bands);
        EXPECT_EQ(back.width(), 96);
        EXPECT_EQ(back.height(), 64);
        // The tolerance of 2 absorbs the rounding of lossy coding but would expose swapped or
        // inverted bands: an inverted first band would read 225 instead of 30.
        for (int band = 0; band < c.bands; ++band) {
            EXPECT_NEAR(back.extract_band(band).avg(), picture.extract_band(band).avg(), 2.0)
                << "band " << band;
        }
    }
}

TEST(JpegEncoder, TheCapIsInclusiveAndOptimisedCodingIsSmaller) {
    VImage noise = decode(testing::make_noise_jpeg(400, 300));
    std::string whole = *codec::encode_jpeg(noise, {.quality = 75});
    auto size = static_cast<long long>(whole.size());
    EXPECT_EQ(codec::encode_jpeg(noise, {.quality = 75}, size), whole);
    EXPECT_FALSE(codec::encode_jpeg(noise, {.quality = 75}, size - 1).has_value());
    // Zero is a real cap that nothing can meet, not a way of saying "no cap".
    EXPECT_FALSE(codec::encode_jpeg(noise, {.quality = 75}, 0).has_value());
    std::string optimised = *codec::encode_jpeg(noise, {.quality = 75, .optimize_coding = true});
    EXPECT_LT(optimised.size(), whole.size());
    // Subtracting 8-bit images gives a signed result, so negative differences are not lost. With
    // whole numbers, a maximum below 1 means that no pixel differs.
    EXPECT_LT(VImage(decode(optimised) - decode(whole)).abs().max(), 1.0);  // same pixels
}

TEST(JpegEncoder, PixelsThatCannotBeMadeOrEncodedFail) {
    std::string photo = testing::make_jpeg(300, 200);
    std::string half = photo.substr(0, photo.size() / 2);
    // Opening needs only the header, so half a file still opens; the missing data shows when the
    // encoder asks for the pixels.
    VImage truncated = codec::open_image(half);
    EXPECT_THROW(codec::encode_jpeg(truncated, {}), Failure);
    VImage wide = flat(3, VIPS_INTERPRETATION_sRGB).cast(VIPS_FORMAT_USHORT);
    EXPECT_THROW(codec::encode_jpeg(wide, {}), Failure);
    // Two bands match none of the grey, RGB and CMYK layouts tested above.
    VImage two_bands =
        flat(3, VIPS_INTERPRETATION_sRGB).extract_band(0, VImage::option()->set("n", 2));
    EXPECT_THROW(codec::encode_jpeg(two_bands, {}), Failure);
}

}  // namespace
}  // namespace lumora
