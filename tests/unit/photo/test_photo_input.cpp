#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <vips/vips8>

#include "core/common/errors.h"
#include "core/photo/folder_compress.h"
#include "core/photo/image_header.h"
#include "core/photo/photo_fit.h"
#include "core/photo/photo_input.h"
#include "core/photo/vips_codec.h"
#include "support/sample_images.h"
#include "support/temp_folder.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using vips::VImage;

std::string saved(const VImage& image, const char* suffix, vips::VOption* options = nullptr) {
    void* buffer = nullptr;
    size_t length = 0;
    image.write_to_buffer(suffix, &buffer, &length, options);
    std::string bytes(static_cast<const char*>(buffer), length);
    g_free(buffer);
    return bytes;
}

// In memory of its own: the image outlives the bytes.
VImage decoded(const std::string& bytes) {
    return VImage::new_from_buffer(bytes.data(), bytes.size(), "").copy_memory();
}

std::string be16(std::uint32_t value) {
    return {static_cast<char>(value >> 8), static_cast<char>(value)};
}
std::string be32(std::uint32_t value) {
    return be16(value >> 16) + be16(value & 0xFFFF);
}

// A grey TIFF that claims width x height, its directory after `strip_bytes` of strip.
std::string tiff_claiming(std::uint32_t width, std::uint32_t height, std::uint32_t strip_bytes) {
    auto entry = [](std::uint16_t tag, std::uint32_t value) {
        return be16(tag) + be16(4) + be32(1) + be32(value);
    };
    const std::string directory = be16(6) + entry(256, width) + entry(257, height) + entry(258, 8) +
                                  entry(262, 1) + entry(273, 8) + entry(279, strip_bytes) + be32(0);
    return std::string("MM\0*", 4) + be32(8 + strip_bytes) + std::string(strip_bytes, '\x80') +
           directory;
}

std::string le16(std::uint32_t value) {
    return {static_cast<char>(value), static_cast<char>(value >> 8)};
}
std::string le32(std::uint32_t value) {
    return le16(value & 0xFFFF) + le16(value >> 16);
}

// A BMP with a header of Windows 3 of the picture's pixels (8-bit RGB) at `bits` 24 or 32,
// stored bottom-up, or top-down for a negative height.
std::string bmp_of(const VImage& rgb, int bits, bool top_down) {
    const int width = rgb.width();
    const int height = rgb.height();
    const int pixel = bits / 8;
    const std::uint32_t row_bytes = (static_cast<std::uint32_t>(width) * pixel + 3) / 4 * 4;
    const std::uint32_t pixel_bytes = row_bytes * static_cast<std::uint32_t>(height);
    std::string bytes = "BM" + le32(54 + pixel_bytes) + le32(0) + le32(54) + le32(40) +
                        le32(width) + le32(top_down ? -height : height) + le16(1) + le16(bits) +
                        le32(0) + le32(pixel_bytes) + le32(2835) + le32(2835) + le32(0) + le32(0);
    for (int row = 0; row < height; ++row) {
        const int y = top_down ? row : height - 1 - row;
        const auto* pixels =
            static_cast<const unsigned char*>(VIPS_IMAGE_ADDR(rgb.get_image(), 0, y));
        std::string stored(row_bytes, '\0');
        for (int x = 0; x < width; ++x) {
            for (int band = 0; band < 3; ++band)
                stored[x * pixel + band] = pixels[x * 3 + 2 - band];
            if (pixel == 4) stored[x * 4 + 3] = '\xff';
        }
        bytes += stored;
    }
    return bytes;
}

struct Case {
    const char* label;
    std::function<std::string()> make;
    bool from_file;  // decoded from the file, or read into memory first
};

// A TIFF or HEIF photo larger than its leading bytes is decoded from its file as the decoder
// asks, never read whole, and makes the very JPEG its bytes in memory make: compressed, fitted
// with a downscale, turned.
TEST(PhotoInput, TiffAndHeifAreDecodedFromTheFileIntoTheSameJpeg) {
    ASSERT_TRUE(photo_codec::vips_available());
    const std::vector<Case> cases = {
        // libtiff writes its directory after the strips, here past the leading bytes.
        {"tiff of 2.4 MB", [] { return testing::make_image(".tif", 1000, 800); }, true},
        {"tiled tiff",
         [] {
             return saved(decoded(testing::make_noise_jpeg(700, 500)), ".tif",
                          VImage::option()->set("tile", true)->set("compression", "deflate"));
         },
         true},
        {"16-bit tiff", [] { return saved(decoded(testing::make_rgb16_png(400, 300)), ".tif"); },
         true},
        {"turned tiff",
         [] {
             VImage image = decoded(testing::make_image(".png", 400, 300)).copy();
             image.set("orientation", 6);
             return saved(image, ".tif");
         },
         true},
        {"heic",
         [] {
             return saved(decoded(testing::make_noise_jpeg(640, 480)), ".heic",
                          VImage::option()->set("Q", 90));
         },
         true},
        // Deeper than 8 bits: the library's own loader, reading its source.
        {"10-bit heic",
         [] {
             return saved(decoded(testing::make_noise_jpeg(640, 480)), ".heic",
                          VImage::option()->set("Q", 90)->set("bitdepth", 10));
         },
         true},
        {"jpeg, read into memory", [] { return testing::make_noise_jpeg(640, 480); }, false},
    };
    testing::TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (std::string(c.label).find("heic") != std::string::npos &&
            testing::left_out_here(".heic")) {
            continue;
        }
        const std::string photo = c.make();
        testing::write_file(folder / "photo", photo);
        const PhotoInput input = PhotoInput::read_from(folder / "photo", photo.size());
        EXPECT_EQ(input.in_memory(), !c.from_file);
        EXPECT_EQ(input.size(), photo.size());

        const std::string from_memory = normalize_jpeg(photo, "2mb").take_or({});
        ASSERT_FALSE(from_memory.empty());
        EXPECT_EQ(normalize_jpeg(input, "2mb").take_or({}), from_memory);
        const long long limit = static_cast<long long>(from_memory.size()) / 3;
        PhotoBytes fitted = fit_to_limit(input, limit);
        ASSERT_TRUE(fitted.is_new());
        EXPECT_EQ(fitted.take_or({}), fit_to_limit(photo, limit).take_or({}));
        EXPECT_EQ(apply_exif_orientation(input).take_or({}),
                  apply_exif_orientation(photo).take_or({}));
    }
}

// A plain BMP (24-bit, uncompressed) is read by rows, from memory or from its file, into the
// pixels ImageMagick gives; any other stays with ImageMagick, its bytes in memory.
TEST(PhotoInput, APlainBmpIsReadByRowsIntoTheLibrarysPixels) {
    if (testing::left_out_here(".bmp")) return;
    // An odd width: each stored row ends in a byte of padding.
    const VImage picture = decoded(testing::make_noise_jpeg(301, 203));
    const struct {
        const char* label;
        std::string bmp;
        bool plain;
    } cases[] = {
        {"ImageMagick's own", testing::make_image(".bmp", 301, 203), true},
        {"bottom-up", bmp_of(picture, 24, false), true},
        {"top-down", bmp_of(picture, 24, true), true},
        {"32-bit", bmp_of(picture, 32, false), false},
    };
    testing::TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const VImage expected = decoded(c.bmp);
        testing::write_file(folder / "photo.bmp", c.bmp);
        const PhotoInput from_file = PhotoInput::read_from(folder / "photo.bmp", c.bmp.size());
        EXPECT_EQ(from_file.in_memory(), !c.plain);
        for (const PhotoInput& input : {PhotoInput(c.bmp), from_file}) {
            const VImage got = photo_codec::decode_to_memory(input);
            ASSERT_EQ(got.width(), expected.width());
            ASSERT_EQ(got.height(), expected.height());
            ASSERT_EQ(got.bands(), expected.bands());
            EXPECT_EQ(got.format(), expected.format());
            EXPECT_EQ(got.interpretation(), expected.interpretation());
            EXPECT_EQ((got.cast(VIPS_FORMAT_INT) - expected.cast(VIPS_FORMAT_INT)).abs().max(), 0);
        }
        EXPECT_EQ(normalize_jpeg(from_file, "2mb").take_or({}),
                  normalize_jpeg(c.bmp, "2mb").take_or({}));
    }
}

// From a file the size limit holds wherever the header lies: in the leading bytes the header
// check refuses it, past them the loader's view of it.
TEST(PhotoInput, APictureTooLargeIsRefusedFromTheFileWhereverItsHeaderLies) {
    testing::TempFolder folder;
    const std::string expected = too_many_pixels_message(20000, 20000);
    for (const std::uint32_t strip : {16u, 3u << 20}) {
        SCOPED_TRACE(strip);
        const std::string tiff = tiff_claiming(20000, 20000, strip);
        testing::write_file(folder / "claim.tif", tiff);
        const PhotoInput input = PhotoInput::read_from(folder / "claim.tif", tiff.size());
        EXPECT_EQ(input.leading_is_whole(), strip == 16);
        try {
            photo_codec::decode_to_memory(input);
            ADD_FAILURE() << "decoded";
        } catch (const Failure& failure) {
            EXPECT_EQ(std::string(failure.what()), expected);
        }
    }
}

// A file that went away between its check and its decoding fails that photo in words.
TEST(PhotoInput, AFileGoneBeforeItsPixelsAreReadFailsThePhoto) {
    testing::TempFolder folder;
    const std::string tiff = testing::make_image(".tif", 1000, 800);
    testing::write_file(folder / "photo.tif", tiff);
    const PhotoInput input = PhotoInput::read_from(folder / "photo.tif", tiff.size());
    fs::remove(folder / "photo.tif");
    try {
        photo_codec::decode_to_memory(input);
        ADD_FAILURE() << "decoded";
    } catch (const Failure& failure) {
        EXPECT_EQ(std::string(failure.what()).rfind("The photo could not be read: ", 0), 0u)
            << failure.what();
    }
}

}  // namespace
}  // namespace lumora
