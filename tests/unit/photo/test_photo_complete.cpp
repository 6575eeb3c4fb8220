#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <vips/vips8>

#include "core/common/errors.h"
#include "core/photo/image_header.h"
#include "core/photo/photo_complete.h"
#include "support/sample_images.h"
#include "support/temp_folder.h"

namespace lumora {
namespace {

// The message the check gives, or "" when the bytes are a whole photo. The bytes are copied to
// a buffer of exactly their length, so that a read past them is a read past the memory.
std::string verdict_of(const std::string& bytes) {
    std::vector<char> exact(bytes.begin(), bytes.end());
    try {
        check_photo_complete(std::string_view(exact.data(), exact.size()));
    } catch (const Failure& failure) {
        return failure.what();
    }
    return "";
}

std::string verdict_of_file(const std::filesystem::path& file) {
    try {
        check_photo_complete(file);
    } catch (const Failure& failure) {
        return failure.what();
    }
    return "";
}

std::string be16(std::uint32_t value) {
    return {static_cast<char>(value >> 8), static_cast<char>(value)};
}
std::string be32(std::uint32_t value) {
    return be16(value >> 16) + be16(value & 0xFFFF);
}

std::string saved_by_vips(const std::string& image_bytes,
                          const std::function<void(VipsImage*, void**, size_t*)>& save) {
    vips::VImage image = vips::VImage::new_from_buffer(image_bytes.data(), image_bytes.size(), "");
    void* buffer = nullptr;
    size_t length = 0;
    save(image.get_image(), &buffer, &length);
    if (!buffer) throw std::runtime_error(vips_error_buffer());
    std::string bytes(static_cast<const char*>(buffer), length);
    g_free(buffer);
    return bytes;
}

// Several scans with tables between them.
std::string make_progressive_jpeg(int width, int height) {
    return saved_by_vips(testing::make_jpeg(width, height),
                         [](VipsImage* in, void** out, size_t* length) {
                             vips_jpegsave_buffer(in, out, length, "interlace", TRUE, nullptr);
                         });
}

std::string make_big_tiff(int width, int height) {
    return saved_by_vips(testing::make_png(width, height),
                         [](VipsImage* in, void** out, size_t* length) {
                             vips_tiffsave_buffer(in, out, length, "bigtiff", TRUE, nullptr);
                         });
}

// A one-strip grey TIFF written by hand in big-endian order (the library writes the machine's).
std::string make_big_endian_tiff(std::uint32_t strip_bytes_claimed) {
    auto entry = [](std::uint16_t tag, std::uint32_t value) {
        return be16(tag) + be16(4) + be32(1) + be32(value);
    };
    const std::string pixels(16, '\x80');
    std::string directory = be16(6) + entry(256, 4) + entry(257, 4) + entry(258, 8) +
                            entry(262, 1) + entry(273, 8 + 2 + 6 * 12 + 4) +
                            entry(279, strip_bytes_claimed) + be32(0);
    return std::string("MM\0*", 4) + be32(8) + directory + pixels;
}

// A 24-bit BMP that leaves its file and pixel sizes at 0, as the format allows; a negative
// height stores the rows top-down.
std::string make_sizeless_bmp(std::int32_t width, std::int32_t height, std::size_t pixel_bytes) {
    auto le16 = [](std::uint32_t value) {
        return std::string{static_cast<char>(value), static_cast<char>(value >> 8)};
    };
    auto le32 = [&](std::uint32_t value) { return le16(value & 0xFFFF) + le16(value >> 16); };
    return "BM" + le32(0) + le32(0) + le32(54) + le32(40) +
           le32(static_cast<std::uint32_t>(width)) + le32(static_cast<std::uint32_t>(height)) +
           le16(1) + le16(24) + le32(0) + le32(0) + std::string(16, '\0') +
           std::string(pixel_bytes, '\x40');
}

struct Sample {
    const char* name;
    std::function<std::string()> make;
    // Where the header ends and the picture data starts.
    std::function<std::size_t(const std::string&)> header_end;
    // How many bytes the format's end marker takes at the end of the file (0: none).
    std::size_t end_marker_bytes;
    // Whether any bytes may follow the photo, or only zeros.
    bool any_trailer;
};

std::size_t jpeg_first_scan(const std::string& jpeg) {
    std::size_t scan = jpeg.find("\xff\xda");
    return scan + 2 + static_cast<unsigned char>(jpeg[scan + 2]) * 256 +
           static_cast<unsigned char>(jpeg[scan + 3]);
}

std::vector<Sample> samples() {
    std::vector<Sample> all = {
        {"jpeg", [] { return testing::make_image(".jpg", 300, 200); }, jpeg_first_scan, 2, true},
        {"progressive jpeg", [] { return make_progressive_jpeg(300, 200); }, jpeg_first_scan, 2,
         true},
        {"png", [] { return testing::make_image(".png", 300, 200); },
         [](const std::string&) { return std::size_t{33}; }, 12, true},
        {"gif", [] { return testing::make_image(".gif", 300, 200); },
         [](const std::string&) { return std::size_t{13 + 3 * 256}; }, 1, true},
        {"webp", [] { return testing::make_image(".webp", 300, 200); },
         [](const std::string&) { return std::size_t{30}; }, 0, true},
        {"bmp", [] { return testing::make_image(".bmp", 300, 200); },
         [](const std::string&) { return std::size_t{54}; }, 0, true},
        {"tiff", [] { return testing::make_image(".tif", 300, 200); },
         [](const std::string&) { return std::size_t{8}; }, 0, true},
        {"bigtiff", [] { return make_big_tiff(300, 200); },
         [](const std::string&) { return std::size_t{16}; }, 0, true},
        {"heic", [] { return testing::make_image(".heic", 300, 200); },
         [](const std::string& heic) { return heic.find("mdat") - 4; }, 0, false},
    };
    // A sample named after its format is left out where this build cannot make it.
    std::erase_if(all, [](const Sample& sample) {
        return testing::left_out_here("." + std::string(sample.name));
    });
    return all;
}

TEST(PhotoComplete, AWholePhotoOfEveryFormatPasses) {
    for (const Sample& sample : samples()) {
        SCOPED_TRACE(sample.name);
        const std::string whole = sample.make();
        EXPECT_EQ(verdict_of(whole), "");

        testing::TempFolder folder;
        testing::write_file(folder / "photo", whole);
        EXPECT_EQ(verdict_of_file(folder / "photo"), "");
    }
}

TEST(PhotoComplete, APhotoCutShortEndsEarly) {
    for (const Sample& sample : samples()) {
        SCOPED_TRACE(sample.name);
        const std::string whole = sample.make();
        const std::size_t header_end = sample.header_end(whole);
        ASSERT_LT(header_end, whole.size());
        const std::pair<const char*, std::size_t> cuts[] = {
            {"just after the header", header_end},
            {"in the middle", whole.size() / 2},
            {"before the end marker", whole.size() - sample.end_marker_bytes - 1},
            {"one byte short", whole.size() - 1},
        };
        testing::TempFolder folder;
        for (const auto& [where, length] : cuts) {
            SCOPED_TRACE(where);
            EXPECT_EQ(verdict_of(whole.substr(0, length)), PHOTO_ENDS_EARLY);
            testing::write_file(folder / "photo", whole.substr(0, length));
            EXPECT_EQ(verdict_of_file(folder / "photo"), PHOTO_ENDS_EARLY);
        }
    }
}

TEST(PhotoComplete, EveryCutOfASmallPhotoIsRefusedWithoutReadingPastIt) {
    for (const char* extension : {".jpg", ".png", ".gif", ".bmp", ".tif", ".webp", ".heic"}) {
        SCOPED_TRACE(extension);
        if (testing::left_out_here(extension)) continue;
        const std::string whole = testing::make_image(extension, 40, 30);
        // From a length that holds every format's signature.
        for (std::size_t length = 16; length < whole.size(); ++length) {
            ASSERT_EQ(verdict_of(whole.substr(0, length)), PHOTO_ENDS_EARLY) << length;
        }
    }
}

// A progressive JPEG has many scans with tables between them: cut at any byte after its header,
// none of which ends on an end marker, it is refused; whole, it passes.
TEST(PhotoComplete, EveryCutOfAProgressiveJpegIsRefused) {
    const std::string baseline = testing::make_noise_jpeg(48, 32);
    const vips::VImage picture =
        vips::VImage::new_from_buffer(baseline.data(), baseline.size(), "");
    void* buffer = nullptr;
    std::size_t length = 0;
    picture.write_to_buffer(".jpg", &buffer, &length,
                            vips::VImage::option()->set("interlace", true)->set("Q", 90));
    const std::string whole(static_cast<const char*>(buffer), length);
    g_free(buffer);
    EXPECT_EQ(verdict_of(whole), "");
    for (std::size_t cut = 16; cut < whole.size(); ++cut) {
        ASSERT_EQ(verdict_of(whole.substr(0, cut)), PHOTO_ENDS_EARLY) << cut;
    }
}

TEST(PhotoComplete, BytesAfterTheEndOfAPhotoAreAllowed) {
    const std::string camera_trailer = std::string("\xff\xff\xff\xff", 4) +
                                       "makers' data after the picture" +
                                       std::string("\xff\xd8\xff\xe1\x00\x10", 6);
    for (const Sample& sample : samples()) {
        SCOPED_TRACE(sample.name);
        const std::string whole = sample.make();
        const std::string padded = whole + std::string(1000, '\0');
        EXPECT_EQ(verdict_of(padded), "");
        // A decoder reads up to the photo's end, never the padding.
        EXPECT_EQ(check_photo_complete(std::string_view(padded)), whole.size());
        if (sample.any_trailer) {
            EXPECT_EQ(verdict_of(whole + camera_trailer), "");
        }
    }
}

// What a TIFF's directories point to is read wherever it lies: here an EXIF directory and its
// date after the strip, then zeros.
TEST(PhotoComplete, ATiffIsReadUpToTheLastPieceItsDirectoriesPointTo) {
    auto entry = [](std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                    std::uint32_t value) {
        return be16(tag) + be16(type) + be32(count) + be32(value);
    };
    constexpr std::uint32_t PIXELS_AT = 8 + 2 + 7 * 12 + 4;
    constexpr std::uint32_t EXIF_AT = PIXELS_AT + 16;
    constexpr std::uint32_t DATE_AT = EXIF_AT + 2 + 12 + 4;
    const std::string directory = be16(7) + entry(256, 4, 1, 4) + entry(257, 4, 1, 4) +
                                  entry(258, 3, 1, 8 << 16) + entry(262, 3, 1, 1 << 16) +
                                  entry(273, 4, 1, PIXELS_AT) + entry(279, 4, 1, 16) +
                                  entry(34665, 4, 1, EXIF_AT) + be32(0);
    const std::string exif = be16(1) + entry(0x9003, 2, 20, DATE_AT) + be32(0);
    const std::string tiff = std::string("MM\0*", 4) + be32(8) + directory +
                             std::string(16, '\x80') + exif +
                             std::string("2026:12:31 23:59:59\0", 20);
    ASSERT_EQ(tiff.size(), DATE_AT + 20);
    EXPECT_EQ(check_photo_complete(std::string_view(tiff + std::string(4096, '\0'))), tiff.size());
}

// After a HEIF's last box only zeros may follow; the check looks where the next box would begin
// and at the file's end, not at every byte between (a copy may be padded to 2 GB).
TEST(PhotoComplete, AfterAHeifsLastBoxZerosArePaddingAndOtherBytesAreNot) {
    if (testing::left_out_here(".heic")) return;
    const std::string heic = testing::make_image(".heic", 300, 200);
    const std::string zeros(100000, '\0');
    EXPECT_EQ(verdict_of(heic + zeros), "");
    EXPECT_EQ(verdict_of(heic + zeros + "trailer"), PHOTO_ENDS_EARLY);
    EXPECT_EQ(verdict_of(heic + "trailer" + zeros), PHOTO_ENDS_EARLY);
}

TEST(PhotoComplete, DamageInsideAJpegScanPassesWhileTheFileIsWhole) {
    const std::string whole = testing::make_noise_jpeg(400, 300);
    const std::size_t middle = whole.size() / 2;
    const std::size_t near_end = whole.size() - 40;
    // Byte pairs that look like markers inside the picture data, with lengths that would run
    // past the end of the file, or land just past its end marker, if they were trusted.
    struct Damage {
        const char* what;
        std::size_t at;
        std::string bytes;  // empty: flip the bits of 256 bytes
    };
    const Damage damages[] = {
        {"flipped bits", middle, ""},
        {"a table lookalike", middle, std::string("\xff\xc4\xff\xf0", 4)},
        {"a table lookalike ending after the end marker", near_end,
         std::string("\xff\xc4\x00\x26", 4)},
        {"a scan lookalike", middle, std::string("\xff\xda\xff\xf0\x03", 5)},
        {"a scan lookalike ending after the end marker", near_end,
         std::string("\xff\xda\x00\x26\x01", 5)},
        {"a frame marker", middle, std::string("\xff\xc0\x00\x11", 4)},
        {"zeros", middle, std::string(4096, '\0')},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        std::string damaged = whole;
        if (damage.bytes.empty()) {
            for (std::size_t at = damage.at; at < damage.at + 256; ++at) damaged[at] ^= 0x5A;
        } else {
            damaged.replace(damage.at, damage.bytes.size(), damage.bytes);
        }
        ASSERT_EQ(damaged.size(), whole.size());
        EXPECT_EQ(verdict_of(damaged), "");
    }
}

TEST(PhotoComplete, AFileFilledWithZerosAheadOfItsDataEndsEarly) {
    // A copy that reserves the file's full length first, then writes it in order.
    for (const char* extension : {".jpg", ".png", ".gif"}) {
        SCOPED_TRACE(extension);
        std::string written_half = testing::make_image(extension, 300, 200);
        std::fill(written_half.begin() + static_cast<long>(written_half.size() / 2),
                  written_half.end(), '\0');
        EXPECT_EQ(verdict_of(written_half), PHOTO_ENDS_EARLY);
    }
}

// A copier or a camera's transfer tool that sets the file's size before it fills the file in:
// whatever the format, the part not written yet reads as zeros up to the file's end.
TEST(PhotoComplete, APhotoWhoseLastPartIsStillZerosEndsEarly) {
    for (const Sample& sample : samples()) {
        SCOPED_TRACE(sample.name);
        const std::string whole = sample.make();
        testing::TempFolder folder;
        for (const double written : {0.6, 0.95}) {
            SCOPED_TRACE(written);
            std::string partly = whole;
            std::fill(partly.begin() + static_cast<long>(whole.size() * written), partly.end(),
                      '\0');
            EXPECT_EQ(verdict_of(partly), PHOTO_ENDS_EARLY);
            testing::write_file(folder / "photo", partly);
            EXPECT_EQ(verdict_of_file(folder / "photo"), PHOTO_ENDS_EARLY);
        }
    }
}

// Zeros of the picture's own stay whole: a flat black picture's last coded bytes, a directory
// written ahead of its strips, padding after the end.
TEST(PhotoComplete, ZerosThatArePartOfTheDataStayWhole) {
    const vips::VImage black =
        vips::VImage::black(2000, 1500, vips::VImage::option()->set("bands", 3));
    const std::pair<const char*, const char*> savers[] = {{".webp", "[Q=90,strip]"},
                                                          {".webp", "[lossless,strip]"},
                                                          {".heic", "[strip]"},
                                                          {".tif", "[compression=lzw]"},
                                                          {".tif", "[compression=deflate,tile]"}};
    for (const auto& [extension, options] : savers) {
        SCOPED_TRACE(std::string(extension) + options);
        if (testing::left_out_here(extension)) continue;
        void* buffer = nullptr;
        std::size_t length = 0;
        black.write_to_buffer((std::string(extension) + options).c_str(), &buffer, &length);
        const std::string whole(static_cast<const char*>(buffer), length);
        g_free(buffer);
        EXPECT_EQ(verdict_of(whole), "");
        EXPECT_EQ(verdict_of(whole + std::string(4096, '\0')), "");
    }
}

// The decoder shows a GIF whose trailer has a stray byte before it; zeros in its place are
// a file not written yet.
TEST(PhotoComplete, AGifWithAStrayByteBeforeItsTrailerIsWhole) {
    const std::string gif = testing::make_image(".gif", 300, 200);
    ASSERT_EQ(gif.back(), '\x3b');
    const std::string body = gif.substr(0, gif.size() - 1);
    EXPECT_EQ(verdict_of(body + "\x47\x3b"), "");
    EXPECT_EQ(verdict_of(body + std::string("\0\x3b", 2)), "");
    EXPECT_EQ(verdict_of(body + std::string(64, '\0')), PHOTO_ENDS_EARLY);
}

TEST(PhotoComplete, PictureDataIsFoundWhereTheLibraryDoesNotWriteIt) {
    // The libraries write TIFF in the machine's byte order and BMP with its sizes filled in.
    const std::pair<const char*, std::string> whole_and_cut[][2] = {
        {{"big-endian tiff", make_big_endian_tiff(16)},
         {"its strip cut", make_big_endian_tiff(17)}},
        {{"bmp without sizes", make_sizeless_bmp(3, -2, 24)},
         {"a row short", make_sizeless_bmp(3, -2, 12)}},
    };
    for (const auto& [whole, cut] : whole_and_cut) {
        EXPECT_EQ(verdict_of(whole.second), "") << whole.first;
        EXPECT_EQ(verdict_of(cut.second), PHOTO_ENDS_EARLY) << cut.first;
    }
}

TEST(PhotoComplete, AJpegScanAcrossTheFilesReadingWindowsIsFollowed) {
    // Comments in the header push the end marker across the 1 MiB boundary of the file's
    // reading window: FF at the window's last byte, D9 at the next window's first.
    const std::string jpeg = testing::make_jpeg(64, 48);
    const std::size_t target = (1u << 20) + 1;
    std::size_t missing = target - jpeg.size();
    std::string comments;
    while (missing > 0) {
        std::size_t segment = std::min<std::size_t>(missing, 65537);
        if (missing - segment > 0 && missing - segment < 4) segment -= 4;
        comments += "\xff\xfe" + be16(static_cast<std::uint32_t>(segment - 2)) +
                    std::string(segment - 4, 'c');
        missing -= segment;
    }
    const std::string whole = jpeg.substr(0, 2) + comments + jpeg.substr(2);
    ASSERT_EQ(whole.size(), target);
    ASSERT_EQ(whole.substr(whole.size() - 2), "\xff\xd9");

    testing::TempFolder folder;
    testing::write_file(folder / "whole.jpg", whole);
    testing::write_file(folder / "cut.jpg", whole.substr(0, whole.size() - 1));
    EXPECT_EQ(verdict_of_file(folder / "whole.jpg"), "");
    EXPECT_EQ(verdict_of_file(folder / "cut.jpg"), PHOTO_ENDS_EARLY);
}

TEST(PhotoComplete, WhatIsNoPhotoIsRefusedAsSuch) {
    std::mt19937 random(7);
    std::string noise(4096, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    const std::pair<std::string, std::string> cases[] = {
        {"", "The file is empty."},
        {"Shot list for Saturday:\n- ceremony\n- first dance\n", NOT_A_PHOTO_MESSAGE},
        {"<!DOCTYPE html><html><body>Sign in to continue</body></html>", NOT_A_PHOTO_MESSAGE},
        {noise, NOT_A_PHOTO_MESSAGE},
        {"%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n",
         NOT_A_PHOTO_MESSAGE},
        {"<?xml version=\"1.0\"?>\n<svg width=\"300\" height=\"200\"></svg>", NOT_A_PHOTO_MESSAGE},
        // Begins like a BMP, but no BMP header follows.
        {"BMW service history, 2019 to 2024, all receipts", DAMAGED_HEADER_MESSAGE},
        {std::string("\xff\xd8\xff\xd9", 4), DAMAGED_HEADER_MESSAGE},
    };
    testing::TempFolder folder;
    for (const auto& [bytes, message] : cases) {
        SCOPED_TRACE(bytes.substr(0, 16));
        EXPECT_EQ(verdict_of(bytes), message);
        testing::write_file(folder / "photo.jpg", bytes);
        EXPECT_EQ(verdict_of_file(folder / "photo.jpg"), message);
    }
}

// A file above the limit is refused by its size alone (a sparse file: nothing is written).
TEST(PhotoComplete, AFileAboveTheLimitIsRefusedBeforeItIsRead) {
    testing::TempFolder folder;
    const std::filesystem::path huge = folder / "huge.jpg";
    testing::write_file(huge, testing::make_jpeg(64, 48));
    std::filesystem::resize_file(huge, PHOTO_FILE_LIMIT_BYTES + 1);
    EXPECT_EQ(verdict_of_file(huge), PHOTO_TOO_LARGE);
}

TEST(PhotoComplete, AFileThatCannotBeReadSaysWhy) {
    testing::TempFolder folder;
    EXPECT_EQ(verdict_of_file(folder / "missing.jpg"), "No such file or directory");
#ifdef _WIN32
    EXPECT_EQ(verdict_of_file(folder.path()), "Permission denied");  // how Windows says it
#else
    EXPECT_EQ(verdict_of_file(folder.path()), "Is a directory");
#endif
}

}  // namespace
}  // namespace lumora
