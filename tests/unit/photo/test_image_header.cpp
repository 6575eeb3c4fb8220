/*
 * Checks that check_image_header judges format, size and damage from the leading bytes alone.
 * Small builders write just enough of a TIFF, BMP, WebP or HEIF header to claim chosen dimensions,
 * so oversized pictures can be tested without making any pixels. The verdict holds a format, a
 * width, a height and a problem text, and the tests compare that text word for word. The last test
 * cuts real images at many lengths to check that an incomplete header gives either a plausible
 * size or the damage message.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/photo/image_header.h"
#include "support/sample_images.h"

namespace lumora {
namespace {

const std::string NOT_A_PHOTO =
    "The file is not a photo in a format this tool reads (JPEG, PNG, WebP, TIFF, HEIC, GIF or "
    "BMP).";
const std::string DAMAGED = "The photo's header is damaged or incomplete.";

// Most significant byte first, as PNG and HEIF store numbers. Each cast keeps only the low eight
// bits of the shifted value, and the braces build the string from single characters, so zero bytes
// are kept.
std::string be32(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
            static_cast<char>(value >> 8), static_cast<char>(value)};
}
std::string le16(std::uint32_t value) {
    return {static_cast<char>(value), static_cast<char>(value >> 8)};
}
std::string le32(std::uint32_t value) {
    return le16(value & 0xFFFF) + le16(value >> 16);
}
// A box starts with its total size, which includes the eight bytes of the size and type fields
// themselves.
std::string box(const std::string& type, const std::string& content) {
    return be32(static_cast<std::uint32_t>(8 + content.size())) + type + content;
}

// Headers that claim a huge picture, as an attacker writes them: a few hundred bytes.
std::string tiff_claiming(std::uint32_t width, std::uint32_t height) {
    // One directory entry takes 12 bytes: tag, type 4 for a 32-bit number, a count of one, and the
    // value stored in place.
    auto entry = [](std::uint16_t tag, std::uint32_t value) {
        return le16(tag) + le16(4) + le32(1) + le32(value);
    };
    // The length 4 is given explicitly because a plain literal would end at its zero byte. The
    // directory follows at offset 8 with two entries, tag 256 for the width and 257 for the
    // height, and no further directory.
    return std::string("II*\0", 4) + le32(8) + le16(2) + entry(256, width) + entry(257, height) +
           le32(0);
}
std::string bmp_claiming(std::int32_t width, std::int32_t height) {
    // A 14-byte file header and a 40-byte info header add up to 54, the offset given for the
    // pixels. A negative height is stored as two's complement and means that the rows run from top
    // to bottom.
    return "BM" + le32(0) + le32(0) + le32(54) + le32(40) +
           le32(static_cast<std::uint32_t>(width)) + le32(static_cast<std::uint32_t>(height)) +
           le16(1) + le16(24) + std::string(24, '\0');
}
std::string webp_lossless_claiming(std::uint32_t width, std::uint32_t height) {
    // Lossless WebP stores each side minus one in 14 bits, width in the low bits. The side 16384
    // becomes 16383, all 14 bits set, and is the largest that can be written.
    std::uint32_t bits = (width - 1) | ((height - 1) << 14);
    std::string chunk = "VP8L" + le32(5) + "\x2f" + le32(bits);
    return "RIFF" + le32(static_cast<std::uint32_t>(4 + chunk.size())) + "WEBP" + chunk;
}
std::string heif_claiming(std::uint32_t width, std::uint32_t height) {
    std::string ftyp = box("ftyp", std::string("heic") + be32(0) + "mif1heic");
    // The size sits in an ispe box, after four bytes of version and flags, and is nested in ipco,
    // iprp and meta, so a reader has to descend through all of them.
    std::string ispe = box("ispe", be32(0) + be32(width) + be32(height));
    std::string meta =
        box("meta", be32(0) + box("hdlr", std::string(24, '\0')) + box("iprp", box("ipco", ispe)));
    return ftyp + meta;
}

TEST(ImageHeader, NamesEveryCollectedFormatAndItsSize) {
    const std::pair<const char*, PhotoFormat> cases[] = {
        {".jpg", PhotoFormat::Jpeg}, {".png", PhotoFormat::Png},  {".gif", PhotoFormat::Gif},
        {".bmp", PhotoFormat::Bmp},  {".tif", PhotoFormat::Tiff}, {".webp", PhotoFormat::WebP},
        {".heic", PhotoFormat::Heif}};
    for (const auto& [extension, format] : cases) {
        SCOPED_TRACE(extension);
        if (testing::left_out_here(extension)) continue;
        HeaderVerdict verdict = check_image_header(testing::make_image(extension, 300, 200));
        EXPECT_TRUE(verdict.decodable()) << verdict.problem;
        EXPECT_EQ(verdict.format, format);
        EXPECT_EQ(verdict.width, 300);
        EXPECT_EQ(verdict.height, 200);
    }
}

TEST(ImageHeader, RefusesWhatIsNoPhotoAndPicturesOverTheLimit) {
    const std::string too_large_png =
        "The photo is too large to process: 40000 x 40000 pixels (at most 178956970 pixels).";
    const std::string svg = "<svg width=\"30000\" height=\"30000\"></svg>";
    // Some sizes also test the arithmetic: 65500 x 65500 = 4290250000 does not fit a signed 32-bit
    // integer, so the pixel count has to be formed in a wider type. The BMP height of -40000 has
    // to be counted and reported as 40000.
    const std::pair<std::string, std::string> cases[] = {
        {"", "The file is empty."},
        {svg, NOT_A_PHOTO},
        {"<?xml version=\"1.0\"?>\n" + svg, NOT_A_PHOTO},
        {"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj", NOT_A_PHOTO},
        {"<!DOCTYPE html><html><body>Sign in</body></html>", NOT_A_PHOTO},
        {testing::make_png_claiming(40000, 40000), too_large_png},
        {testing::make_jpeg_claiming(65500, 65500),
         "The photo is too large to process: 65500 x 65500 pixels (at most 178956970 pixels)."},
        {tiff_claiming(40000, 40000), too_large_png},
        {bmp_claiming(40000, -40000), too_large_png},
        {webp_lossless_claiming(16384, 16384),
         "The photo is too large to process: 16384 x 16384 pixels (at most 178956970 pixels)."},
        {heif_claiming(40000, 40000), too_large_png},
        {"GIF89a" + le16(65535) + le16(65535) + std::string(3, '\0'),
         "The photo is too large to process: 65535 x 65535 pixels (at most 178956970 pixels)."},
        {testing::make_png_claiming(0, 10), DAMAGED},
        {testing::make_jpeg_claiming(10, 0), DAMAGED},
        {std::string("\xff\xd8\xff\xd9", 4), DAMAGED},
        // A classic TIFF whose last entry claims an 8-byte width that would run past the bytes.
        {std::string("II*\0\x08\0\0\0\x01\0\x00\x01\x10\0\x01\0\0\0\x40\x9c\0\0", 22), DAMAGED},
    };
    for (const auto& [bytes, problem] : cases) {
        SCOPED_TRACE(bytes.substr(0, 12));
        EXPECT_EQ(check_image_header(bytes).problem, problem);
    }
}

TEST(ImageHeader, TheLimitItselfIsAllowed) {
    // 13377 x 13378 = 178957506 is just over; 13377 x 13377 = 178944129 just under.
    EXPECT_TRUE(check_image_header(testing::make_png_claiming(13377, 13377)).decodable());
    EXPECT_FALSE(check_image_header(testing::make_png_claiming(13377, 13378)).decodable());
    // The limit applies to the number of pixels, not to a side, so one single row may be as long
    // as the whole allowance.
    EXPECT_TRUE(check_image_header(testing::make_png_claiming(178956970, 1)).decodable());
    EXPECT_FALSE(check_image_header(testing::make_png_claiming(178956971, 1)).decodable());
}

TEST(ImageHeader, EveryCutOfARealHeaderIsJudgedWithoutReadingPastIt) {
    for (const char* extension : {".jpg", ".png", ".gif", ".bmp", ".tif", ".webp", ".heic"}) {
        SCOPED_TRACE(extension);
        if (testing::left_out_here(extension)) continue;
        std::string whole = testing::make_image(extension, 40, 30);
        // The uncut file provides the format that every shorter copy must still be recognised as.
        const HeaderVerdict of_whole = check_image_header(whole);
        // From a length that holds every format's signature.
        for (std::size_t length = 64; length < std::min<std::size_t>(whole.size(), 600); ++length) {
            // A copy of exactly this length, so that a read past it is a read past the memory.
            std::vector<char> cut(whole.begin(), whole.begin() + static_cast<long>(length));
            HeaderVerdict verdict = check_image_header(std::string_view(cut.data(), cut.size()));
            EXPECT_EQ(verdict.format, of_whole.format);
            // A cut may fall after the size fields, in which case the header still counts as
            // decodable; otherwise the only accepted answer is the damage message, not the one for
            // unknown formats.
            if (verdict.decodable()) {
                EXPECT_GT(verdict.width, 0);
                EXPECT_GT(verdict.height, 0);
            } else {
                EXPECT_EQ(verdict.problem, DAMAGED) << length;
            }
        }
    }
}

}  // namespace
}  // namespace lumora
