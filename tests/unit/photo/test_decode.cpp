/*
 * Decodes the same encoded bytes twice, once through photo_codec and once through plain libvips,
 * and requires equal pixels. reference_decode supplies the libvips result, and largest_difference
 * reduces a pair of images to one number that must be exactly 0. Around that comparison the tests
 * look at the pixel block kept per thread, which is lent to a decoded image and reused once that
 * image is gone, so the order in which images are dropped and memory is released matters. The
 * later tests feed in damaged, cut or refused input and check the Failure text, as well as where
 * the library's warnings go.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/errors.h"
#include "core/photo/image_header.h"
#include "core/photo/library_warning_tally.h"
#include "core/photo/library_warnings.h"
#include "core/photo/page_memory.h"
#include "core/photo/photo_complete.h"
#include "core/photo/photo_fit.h"
#include "core/photo/pixel_block.h"
#include "core/photo/pixel_block_internal.h"
#include "core/photo/thread_memory.h"
#include "core/photo/upright_decode.h"
#include "core/photo/vips_codec.h"
#include "support/sample_images.h"

namespace lumora {
namespace {

namespace codec = photo_codec;

// The library's own decode, for comparison.
vips::VImage reference_decode(const std::string& bytes) {
    // new_from_buffer reads only the header here and keeps pointing into `bytes`; pixels are
    // decoded when asked for. Copying to memory on the next line runs the whole decode while
    // `bytes` is still alive, so the result no longer depends on the caller's string.
    vips::VImage lazy = vips::VImage::new_from_buffer(bytes.data(), bytes.size(), "");
    return vips::VImage(vips_image_copy_memory(lazy.get_image()));
}

// Both sides become signed integers before the subtraction, so 3 - 5 gives -2 and then 2, with no
// wrap at zero. max() runs over all pixels and bands. libvips matches a one-band image to several
// bands and pads a smaller image, so callers compare the shape first.
double largest_difference(const vips::VImage& a, const vips::VImage& b) {
    return (a.cast(VIPS_FORMAT_INT) - b.cast(VIPS_FORMAT_INT)).abs().max();
}

TEST(Decode, GivesTheLibrarysPixelsForEveryFormat) {
    ASSERT_TRUE(codec::vips_available());
    // Heights that are not a multiple of the strip height, and one photo taller than wide.
    for (const char* extension :
         {".jpg", ".png", ".webp", ".heic", ".tif", ".gif", ".bmp", ".jpeg", ".tiff"}) {
        // Moves on to the next extension, so a format left out here does not end the test for the
        // others.
        if (testing::left_out_here(extension)) continue;
        for (auto [width, height] : {std::pair{301, 203}, std::pair{97, 640}}) {
            SCOPED_TRACE(std::string(extension) + " " + std::to_string(width) + "x" +
                         std::to_string(height));
            std::string bytes = testing::make_image(extension, width, height);
            vips::VImage decoded = codec::decode_to_memory(bytes);
            vips::VImage expected = reference_decode(bytes);
            // Shape mismatches stop the test, because the pixel comparison below means little for
            // images of different shapes. Format and interpretation are only noted as failures, so
            // the pixels are still compared.
            ASSERT_EQ(decoded.width(), expected.width());
            ASSERT_EQ(decoded.height(), expected.height());
            ASSERT_EQ(decoded.bands(), expected.bands());
            EXPECT_EQ(decoded.format(), expected.format());
            EXPECT_EQ(decoded.interpretation(), expected.interpretation());
            EXPECT_EQ(largest_difference(decoded, expected), 0.0);
        }
    }
}

// WebP in the forms cameras and converters write: lossy, lossless, with alpha.
std::string as_webp(const std::string& bytes, bool lossless) {
    vips::VImage image = vips::VImage::new_from_buffer(bytes.data(), bytes.size(), "");
    void* out = nullptr;
    size_t size = 0;
    // libvips allocates `out` itself, so the bytes are copied into the string first and the buffer
    // then goes back through g_free, not free or delete.
    image.write_to_buffer(".webp", &out, &size, vips::VImage::option()->set("lossless", lossless));
    std::string webp(static_cast<const char*>(out), size);
    g_free(out);
    return webp;
}

TEST(Decode, WebPWithAlphaOrLosslessGivesTheLibrarysPixels) {
    // Lossy with alpha, lossless with alpha, and lossless without. What lossy encoding changes
    // does not matter: both decoders start from the finished WebP bytes, so the difference must be
    // 0 even there.
    const std::string cases[] = {as_webp(testing::make_png(203, 131, true), false),
                                 as_webp(testing::make_png(203, 131, true), true),
                                 as_webp(testing::make_png(64, 300, false), true)};
    for (const std::string& bytes : cases) {
        vips::VImage decoded = codec::decode_to_memory(bytes);
        vips::VImage expected = reference_decode(bytes);
        ASSERT_EQ(decoded.bands(), expected.bands());
        ASSERT_EQ(decoded.width(), expected.width());
        EXPECT_EQ(largest_difference(decoded, expected), 0.0);
    }
}

TEST(Decode, HeicWithAlphaGivesTheLibrarysPixels) {
    if (auto reason = testing::format_unavailable(".heic")) GTEST_SKIP() << *reason;
    // An odd width, so that the decoder's padded rows must be closed up.
    std::string png = testing::make_png(203, 131, true);
    vips::VImage image = vips::VImage::new_from_buffer(png.data(), png.size(), "");
    void* out = nullptr;
    size_t size = 0;
    image.write_to_buffer(".heic", &out, &size, vips::VImage::option()->set("Q", 90));
    std::string heic(static_cast<const char*>(out), size);
    g_free(out);
    vips::VImage decoded = codec::decode_to_memory(heic);
    vips::VImage expected = reference_decode(heic);
    // Both sides are pinned to four bands, colour plus alpha. Checking only that they agree would
    // also pass if the alpha had been lost while the HEIC was written, and the alpha path would
    // then go untested.
    ASSERT_EQ(decoded.bands(), 4);
    ASSERT_EQ(expected.bands(), 4);
    ASSERT_EQ(decoded.width(), expected.width());
    EXPECT_EQ(largest_difference(decoded, expected), 0.0);
}

TEST(Decode, PackedCIELabTiffUnpacksAsTheLibraryDoes) {
#ifdef _WIN32
    GTEST_SKIP() << "the Windows build's libvips (8.18) refuses the packed CIELAB TIFF that this "
                    "test makes (\"bad labq format\")";
#endif
    // Lab2LabQ packs each pixel into 32 bits, 10 for L and 11 each for a and b. Such bytes are a
    // coding and not plain samples, so they must be unpacked before arithmetic or turning makes
    // sense.
    vips::VImage lab =
        reference_decode(testing::make_image(".png", 90, 70)).colourspace(VIPS_INTERPRETATION_LAB);
    void* out = nullptr;
    size_t size = 0;
    lab.Lab2LabQ().write_to_buffer(".tif", &out, &size);
    std::string tiff(static_cast<const char*>(out), size);
    g_free(out);
    VipsImage* unpacked = nullptr;
    // vips_image_decode returns 0 on success and hands over a reference in `unpacked`; the VImage
    // made from it takes that reference and drops it at the end of the test.
    ASSERT_EQ(vips_image_decode(reference_decode(tiff).get_image(), &unpacked), 0);
    vips::VImage expected(unpacked);
    ASSERT_EQ(expected.coding(), VIPS_CODING_NONE);
    // Orientation 1 leaves the picture as stored and 6 needs a quarter turn clockwise, so
    // unpacking is checked with and without a turn. The 90 x 70 picture must come out 70 wide for
    // 6, which the width check sees before any pixel is compared.
    for (int orientation : {1, 6}) {
        SCOPED_TRACE("orientation " + std::to_string(orientation));
        vips::VImage decoded = codec::decode_upright(tiff, orientation);
        vips::VImage turned = orientation == 6 ? expected.rot(VIPS_ANGLE_D90) : expected;
        ASSERT_EQ(decoded.width(), turned.width());
        EXPECT_EQ(decoded.bands(), turned.bands());
        EXPECT_EQ(largest_difference(decoded, turned), 0.0);
    }
}

TEST(Decode, ImagesAliveAtOnceKeepTheirOwnPixels) {
    std::string marked = testing::make_png(120, 80);
    std::string noise = testing::make_noise_jpeg(160, 100);
    vips::VImage first = codec::decode_to_memory(marked);
    vips::VImage second = codec::decode_to_memory(noise);  // while the first is alive
    EXPECT_EQ(largest_difference(first, reference_decode(marked)), 0.0);
    EXPECT_EQ(largest_difference(second, reference_decode(noise)), 0.0);
    // Dropping both images ends their hold on the pixel memory. The decode that follows can then
    // use the thread's kept block, which has to grow: 160 x 100 x 3 is 48,000 bytes, while 400 x
    // 300 x 3 needs 360,000.
    first = vips::VImage();
    second = vips::VImage();
    // The kept block serves the next photo, also a larger one.
    std::string larger = testing::make_noise_jpeg(400, 300);
    EXPECT_EQ(largest_difference(codec::decode_to_memory(larger), reference_decode(larger)), 0.0);
    EXPECT_GE(pixel_block::detail::kept_bytes_on_this_thread(), size_t{400 * 300 * 3});
}

TEST(Decode, GivingBackTheKeptBlockSparesAnImageThatUsesIt) {
    std::string noise = testing::make_noise_jpeg(160, 100);
    vips::VImage alive = codec::decode_to_memory(noise);
    release_kept_photo_memory();  // lent to `alive`: kept
    EXPECT_EQ(largest_difference(alive, reference_decode(noise)), 0.0);
    // The image has to go before the second release: while it lives the block is lent out and the
    // release leaves it alone, as the call above showed. Once it is dropped, the same call brings
    // the kept bytes to 0.
    alive = vips::VImage();
    release_kept_photo_memory();
    EXPECT_EQ(pixel_block::detail::kept_bytes_on_this_thread(), 0u);
    // The next photo gets a block again.
    EXPECT_EQ(largest_difference(codec::decode_to_memory(noise), reference_decode(noise)), 0.0);
    EXPECT_GE(pixel_block::detail::kept_bytes_on_this_thread(), size_t{160 * 100 * 3});
}

// The EXIF transforms written with the library's own turns and mirrors.
vips::VImage turned_by_the_library(const vips::VImage& stored, int orientation) {
    switch (orientation) {
        case 2:
            return stored.flip(VIPS_DIRECTION_HORIZONTAL);
        case 3:
            return stored.rot(VIPS_ANGLE_D180);
        case 4:
            return stored.flip(VIPS_DIRECTION_VERTICAL);
        case 5:
            // Order matters here. In a 131 x 157 photo the pixel at (10, 20) turns to (136, 10)
            // and the mirror takes it to (20, 10), so x and y are swapped. Mirroring first and
            // turning afterwards would give orientation 7 instead.
            return stored.rot(VIPS_ANGLE_D90).flip(VIPS_DIRECTION_HORIZONTAL);
        case 6:
            return stored.rot(VIPS_ANGLE_D90);
        case 7:
            // The swap across the other diagonal: in a 131 x 157 photo (10, 20) turns to (20,
            // 120), and the mirror takes it to (136, 120).
            return stored.rot(VIPS_ANGLE_D270).flip(VIPS_DIRECTION_HORIZONTAL);
        case 8:
            return stored.rot(VIPS_ANGLE_D270);
        default:
            // Orientation 1, and any value outside 2 to 8, leaves the pixels as stored.
            return stored;
    }
}

TEST(Decode, UprightDecodeTurnsLikeTheLibrary) {
    // Odd sizes, several strips tall, in the pixel layouts a photo can have.
    const std::string photos[] = {testing::make_noise_jpeg(131, 157),
                                  testing::make_png(97, 203, true),
                                  testing::make_grey16_png(77, 140)};
    for (const std::string& bytes : photos) {
        vips::VImage stored = reference_decode(bytes);
        for (int orientation = 1; orientation <= 8; ++orientation) {
            SCOPED_TRACE("bands " + std::to_string(stored.bands()) + ", orientation " +
                         std::to_string(orientation));
            // The orientation is passed in, not read from the file, so one stored photo serves all
            // eight cases. For 5 to 8 width and height change places: 131 x 157 must come out 157
            // x 131.
            vips::VImage upright = codec::decode_upright(bytes, orientation);
            vips::VImage expected = turned_by_the_library(stored, orientation);
            ASSERT_EQ(upright.width(), expected.width());
            ASSERT_EQ(upright.height(), expected.height());
            // Catches a 16-bit photo that is narrowed to 8 bits on the way through the turn.
            EXPECT_EQ(upright.format(), expected.format());
            EXPECT_EQ(largest_difference(upright, expected), 0.0);
        }
    }
}

TEST(Decode, ReadingOnceGivesTheSameEncodingAndGivesTheRowsBack) {
    // Tall enough for the rows to be given back many times over; the larger block is given
    // back in large pages.
    for (auto [width, height] : {std::pair{300, 1200}, std::pair{1400, 2100}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        std::string bytes = testing::make_noise_jpeg(width, height);
        std::string held = *codec::encode_jpeg(codec::decode_to_memory(bytes), {.quality = 95});

        // Decoded anew, since reading through read_once gives rows back as the encoder passes
        // them. `held` was made from an image that kept all its rows, so equal bytes show that no
        // row was given back before it had been used.
        vips::VImage decoded = codec::decode_to_memory(bytes);
        size_t resident_before = pixel_block::detail::kept_resident_bytes_on_this_thread();
        std::string once = *codec::encode_jpeg(pixel_block::read_once(decoded), {.quality = 95});
        size_t resident_after = pixel_block::detail::kept_resident_bytes_on_this_thread();
        EXPECT_EQ(once, held);
        if (!page_memory::gives_back_pages()) continue;  // the portable heap block keeps its rows
        size_t pixels = size_t(width) * size_t(height) * 3;
        // At least half of the pixel bytes must have left memory: for 300 x 1200 that is 540,000
        // of 1,080,000. The half is added on the left because the sizes are unsigned, and
        // subtracting them would wrap to a huge number if memory had grown.
        EXPECT_LE(resident_after + pixels / 2, resident_before);
    }
}

TEST(Decode, BytesThatDoNotDecodeFailWithAMessage) {
    std::string whole = testing::make_jpeg(300, 200);
    std::string webp = testing::make_image(".webp", 300, 200);
    // From nothing at all, through bytes of no image format, to real files cut in half and a WebP
    // cut after 30 bytes. Each must end in a Failure; an exception of another type escapes the
    // catch and fails the test too.
    for (const std::string& bytes :
         {std::string(), std::string(4000, 'z'), whole.substr(0, whole.size() / 2),
          webp.substr(0, webp.size() / 2), webp.substr(0, 30)}) {
        try {
            codec::decode_to_memory(bytes);
            ADD_FAILURE() << "decoded " << bytes.size() << " bytes that are not a whole image";
        } catch (const Failure& failure) {
            // Plain words first, on one line.
            const std::string message = failure.what();
            // rfind with position 0 can match only at the very start, so a result of 0 means the
            // message begins with "The ".
            EXPECT_EQ(message.rfind("The ", 0), 0u) << message;
            EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos) << message;
        }
    }
}

TEST(Decode, TheLibrarysTextFollowsTheStepOnOneLine) {
    // Text of white space alone counts as no text, and the step then ends in a full stop.
    // Otherwise a colon follows and the lines are joined with "; ". In the last case three lines
    // become two, because the repeated "bad strip" is dropped along with its line breaks.
    const std::pair<std::string, std::string> cases[] = {
        {"", "The photo could not be decoded."},
        {"  \n", "The photo could not be decoded."},
        {"VipsJpeg: Premature end of JPEG file\n",
         "The photo could not be decoded: VipsJpeg: Premature end of JPEG file"},
        {"tiff2vips: bad strip\r\ntiff2vips: bad strip\nVipsRegion: error in tile 0 x 64\n",
         "The photo could not be decoded: tiff2vips: bad strip; VipsRegion: error in tile 0 x 64"},
    };
    for (const auto& [library_text, expected] : cases) {
        EXPECT_EQ(codec::in_own_words("The photo could not be decoded", library_text), expected);
    }
}

TEST(Decode, HostileFilesFailBeforeAnyPixelWithTheHeaderVerdict) {
    const std::string svg = "<svg width=\"30000\" height=\"30000\"></svg>";
    const std::string cases[] = {svg, "%PDF-1.4\n1 0 obj << >> endobj",
                                 testing::make_png_claiming(40000, 40000),
                                 testing::make_jpeg_claiming(65500, 65500)};
    for (const std::string& bytes : cases) {
        // The expected text comes from the header check itself. An equal message from each
        // operation thus shows that the header stopped it, since an error raised during decoding
        // would carry other words.
        const std::string expected = check_image_header(bytes).problem;
        SCOPED_TRACE(expected);
        // An empty problem means the header check let the bytes through, and there would be no
        // verdict to compare with.
        ASSERT_FALSE(expected.empty());
        auto fails_with_verdict = [&](auto operation) {
            try {
                operation();
                ADD_FAILURE() << "went ahead";
            } catch (const Failure& failure) {
                EXPECT_EQ(failure.what(), expected);
            }
        };
        fails_with_verdict([&] { codec::decode_to_memory(bytes); });
        fails_with_verdict([&] { codec::decode_upright(bytes, 6); });
        // The limit of 10 bytes is below the size of the inputs; within the limit they would come
        // back untouched and nothing would fail.
        fails_with_verdict([&] { fit_to_limit(bytes, 10); });
        // Orientation never fails: the bytes travel as they are, and fitting decides.
        EXPECT_FALSE(apply_exif_orientation(bytes).is_new());
    }
}

TEST(Decode, LoaderFollowsTheBytesNotTheLibrarysGuess) {
    // A TIFF whose first bytes were those of a PNG would be refused by the PNG loader.
    std::string tiff = testing::make_image(".tif", 60, 40);
    // Shows first that the TIFF decodes, so the failure below can only come from the eight
    // signature bytes put before it.
    EXPECT_EQ(codec::decode_to_memory(tiff).width(), 60);
    std::string disguised = std::string("\x89PNG\r\n\x1a\n") + tiff;
    EXPECT_THROW(codec::decode_to_memory(disguised), Failure);
}

// A camera JPEG whose data was damaged in one place: libjpeg reads past it (with a warning)
// and every viewer shows the photo; only a file that ends early is refused.
TEST(Decode, ACorruptSegmentDecodesButTruncationFails) {
    for (int orientation : {0, 6}) {
        SCOPED_TRACE("orientation " + std::to_string(orientation));
        std::string photo = testing::make_noise_jpeg(640, 480, 95, orientation);
        std::size_t middle = photo.size() / 2;
        std::string scrambled = photo;
        for (std::size_t i = middle; i < middle + 40; ++i) {
            // The values run from 0x00 to 0x66, so none of the written bytes is 0xFF, the byte
            // that begins a JPEG marker. This damages picture data without planting a new marker.
            scrambled[i] = static_cast<char>(0x11 * (i % 7));
        }
        // 0xFF 0xD4 is a restart marker. It replaces two bytes, so the length stays the same,
        // while the next string loses 5000 bytes. Both keep the end-of-image marker at the tail,
        // which is what sets them apart from a truncated file.
        std::string stray_marker = photo.substr(0, middle) + "\xff\xd4" + photo.substr(middle + 2);
        std::string missing_piece = photo.substr(0, middle) + photo.substr(middle + 5000);
        // libjpeg: "premature end of data segment", the rest of the picture grey.
        std::string end_in_the_middle = photo.substr(0, middle) + "\xff\xd9";
        for (const std::string& damaged :
             {scrambled, stray_marker, missing_piece, end_in_the_middle}) {
            SCOPED_TRACE(damaged.size());
            EXPECT_NO_THROW(check_photo_complete(std::string_view(damaged)));
            // The width is 640 for orientation 6 too: decode_to_memory leaves the pixels as
            // stored, and turning is left to apply_exif_orientation, which must therefore return
            // new bytes for 6 and the input for 0.
            EXPECT_EQ(codec::decode_to_memory(damaged).width(), 640);
            EXPECT_TRUE(fit_to_limit(damaged, 20000).is_new());
            EXPECT_EQ(apply_exif_orientation(damaged).is_new(), orientation == 6);
        }
        // Cut at two thirds with no end-of-image marker put back, unlike the string that ends in
        // the middle with 0xFF 0xD9.
        std::string truncated = photo.substr(0, photo.size() * 2 / 3);
        EXPECT_THROW(codec::decode_to_memory(truncated), Failure);
        EXPECT_THROW(codec::decode_upright(truncated, 6), Failure);
        EXPECT_THROW(fit_to_limit(truncated, 20000), Failure);
    }
}

// A damaged photo's warnings never reach standard error: a sink on the thread has them, one
// line each; without one they are dropped.
TEST(Decode, LibraryWarningsGoToTheSinkNeverToStandardError) {
    const std::string photo = testing::make_noise_jpeg(320, 240);
    const std::string damaged = photo.substr(0, photo.size() / 2) + "\xff\xd9";
    // Called before the capture starts, so that anything it prints is not taken for output of the
    // decodes.
    codec::vips_available();
    std::vector<std::string> lines;
    ::testing::internal::CaptureStderr();
    {
        // The line arrives as a view, so it is copied into a string that outlives the call. The
        // sink ends with this block, and the second decode below runs without one.
        LibraryWarningSink sink([&](std::string_view line) { lines.emplace_back(line); });
        codec::decode_to_memory(damaged);
    }
    codec::decode_to_memory(damaged);
    const std::string on_stderr = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(on_stderr, "");
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
    }
    const bool named = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("premature end of data segment") != std::string::npos;
    });
    EXPECT_TRUE(named) << lines.front();
}

// However often the library warns while a tally lives, it keeps the count and only the first few
// different warnings, each short.
TEST(Decode, ATallyCountsEveryWarningAndKeepsTheFirstFewDifferentOnes) {
    const std::string photo = testing::make_noise_jpeg(320, 240);
    const std::string damaged = photo.substr(0, photo.size() / 2) + "\xff\xd9";
    codec::vips_available();
    long long alone = 0;
    {
        // Lives in its own block so that it is gone before the second tally starts. Its count for
        // a single decode is the unit for the total below.
        const LibraryWarningTally once;
        codec::decode_to_memory(damaged);
        alone = once.count();
    }
    // With a count of 0 the later check would compare 0 with 20 x 0 and pass without proving
    // anything.
    ASSERT_GT(alone, 0);
    const LibraryWarningTally tally;
    for (int i = 0; i < 20; ++i) codec::decode_to_memory(damaged);
    EXPECT_EQ(tally.count(), 20 * alone);
    ASSERT_FALSE(tally.first().empty());
    EXPECT_LE(tally.first().size(), LibraryWarningTally::KEPT);
    for (std::size_t i = 0; i < tally.first().size(); ++i) {
        EXPECT_LE(tally.first()[i].size(), LibraryWarningTally::KEPT_BYTES + 3);
        // Compares each kept warning with those before it, so every pair is checked once. Twenty
        // decodes of the same photo repeat the same warnings, and a repeat must raise the count
        // without being kept again.
        for (std::size_t j = 0; j < i; ++j) EXPECT_NE(tally.first()[i], tally.first()[j]);
    }
}

TEST(Decode, AFailureNamesItsOwnCauseNotAnEarlierPhotosWarning) {
    std::string photo = testing::make_noise_jpeg(320, 240);
    std::string scrambled = photo;
    for (std::size_t i = photo.size() / 2; i < photo.size() / 2 + 40; ++i) scrambled[i] = 0x22;
    codec::decode_to_memory(scrambled);  // leaves the library's warnings behind
    std::string png = testing::make_png(200, 150);
    try {
        codec::decode_to_memory(png.substr(0, png.size() / 2));
        ADD_FAILURE() << "a cut PNG decoded";
    } catch (const Failure& failure) {
        // The cut file is a PNG, so the word JPEG in its message could only have come from the
        // photo decoded before it.
        EXPECT_EQ(std::string(failure.what()).find("JPEG"), std::string::npos) << failure.what();
    }
}

}  // namespace
}  // namespace lumora
