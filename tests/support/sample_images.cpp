/*
 * Draws test pictures with libvips, returns them as encoded bytes, and decodes bytes again to
 * report their size, metadata and colours. Most makers start from either a marked picture with
 * known colours or random noise, then pass it to an encoder helper that copies the result into a
 * string and frees the library's buffer. Two makers patch the header of a real file so that it
 * claims another size, and the CMYK maker embeds an ICC profile built with Little CMS. The drawing
 * and probing functions start libvips on first use.
 */
#include "support/sample_images.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <stdexcept>

#include <lcms2.h>
#include <vips/vips8>

namespace lumora::testing {
namespace {

using vips::VImage;

// If starting fails, the exception leaves the flag unset and the next call tries again.
void init_vips() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (VIPS_INIT("lumora-tests") != 0) throw std::runtime_error("libvips did not start");
        // Turns off libvips' operation cache for the whole process, so results are not kept and
        // reused between calls.
        vips_cache_set_max(0);
    });
}

// Takes over the buffer: libvips allocated it through GLib, so g_free must release it, and the
// caller must not use it afterwards.
std::string to_string(void* buffer, size_t length) {
    std::string bytes(static_cast<const char*>(buffer), length);
    g_free(buffer);
    return bytes;
}

// The marked picture: red top-left block, blue-green gradient elsewhere; 8-bit sRGB.
VImage marked(int width, int height) {
    init_vips();
    // Each pixel of this image holds its own x and y, so arithmetic on the two bands gives
    // gradients.
    VImage xy = VImage::xyz(width, height);
    VImage x = xy[0];
    VImage y = xy[1];
    VImage red = VImage::black(width, height) + 20;
    // Green runs from 40 at the left towards 200, and blue below from 230 at the top towards 170,
    // so nothing leaves the 0 to 255 range. With width 160, the column x = 80 has green 120.
    VImage green = x * (160.0 / std::max(1, width)) + 40;
    VImage blue = 230 - y * (60.0 / std::max(1, height));
    VImage gradient = red.bandjoin(green).bandjoin(blue);
    // At least one pixel, so that a tiny picture keeps its mark: width 3 would otherwise give 3 /
    // 4 = 0.
    int block_w = std::max(1, width / 4);
    int block_h = std::max(1, height / 4);
    VImage in_block = (x < block_w) & (y < block_h);
    std::vector<double> mark = {255, 0, 0};
    // The arithmetic produced float pixels, so they are cast back to 8 bits. The copy changes only
    // the colour space label, not the values.
    return in_block.ifthenelse(mark, gradient)
        .cast(VIPS_FORMAT_UCHAR)
        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// Each band gets its own noise. The wide spread makes the data hard to compress, and the cast
// clips values outside 0 to 255. Callers set the interpretation, since the band count alone does
// not settle it.
VImage noise(int width, int height, int bands) {
    init_vips();
    VImage out;
    for (int band = 0; band < bands; ++band) {
        VImage one = VImage::gaussnoise(width, height,
                                        VImage::option()->set("mean", 128.0)->set("sigma", 70.0));
        out = band == 0 ? one : out.bandjoin(one);
    }
    return out.cast(VIPS_FORMAT_UCHAR);
}

// An orientation below 1 means no tag, and all metadata is stripped. From 1 up, metadata must be
// kept or the tag would be lost with it.
std::string jpeg_bytes(VImage image, int quality, int orientation) {
    void* buffer = nullptr;
    size_t length = 0;
    if (orientation >= 1) {
        // A VImage is a shared handle, so the tag is set on a copy and the caller's image stays as
        // it was.
        image = image.copy();
        image.set("orientation", orientation);
    }
    vips_jpegsave_buffer(image.get_image(), &buffer, &length, "Q", quality, "strip",
                         orientation < 1 ? TRUE : FALSE, nullptr);
    // The buffer stays null when the encoder fails, and libvips' error text becomes the message.
    if (!buffer) throw std::runtime_error(vips_error_buffer());
    return to_string(buffer, length);
}

// A palette reduces the picture to indexed colours, and a bit depth of 16 is needed to keep 16-bit
// samples. Compression 1 prefers speed over size.
std::string png_bytes(const VImage& image, bool palette = false, int bitdepth = 8) {
    void* buffer = nullptr;
    size_t length = 0;
    vips_pngsave_buffer(image.get_image(), &buffer, &length, "palette", palette ? TRUE : FALSE,
                        "bitdepth", bitdepth, "compression", 1, nullptr);
    if (!buffer) throw std::runtime_error(vips_error_buffer());
    return to_string(buffer, length);
}

}  // namespace

std::string make_jpeg(int width, int height, int orientation, int quality) {
    return jpeg_bytes(marked(width, height), quality, orientation);
}

std::string make_png(int width, int height, bool alpha) {
    VImage image = marked(width, height);
    // Adds a fourth band with the constant 128, about half transparent.
    if (alpha) image = image.bandjoin_const({128});
    return png_bytes(image);
}

// Takes quality before orientation, the reverse of make_jpeg.
std::string make_noise_jpeg(int width, int height, int quality, int orientation) {
    return jpeg_bytes(noise(width, height, 3)
                          .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)),
                      quality, orientation);
}

std::string make_noise_jpeg_of_at_least(long long min_bytes, int quality) {
    // Noise at quality 95 costs well over one byte per pixel; grow until it is large enough.
    double pixels = static_cast<double>(min_bytes);
    for (;;) {
        // Gives a 4:3 picture of about the wanted area: 1200000 pixels lead to 1264 x 948. The
        // lower bounds keep a very small request at 8 x 6 or more.
        int width = std::max(8, static_cast<int>(std::sqrt(pixels * 4.0 / 3.0)));
        int height = std::max(6, width * 3 / 4);
        std::string bytes = make_noise_jpeg(width, height, quality);
        if (static_cast<long long>(bytes.size()) >= min_bytes) return bytes;
        // Half as much area again makes each side about 22 percent longer for the next try.
        pixels *= 1.5;
    }
}

// No value means that samples can be made here. The extension is compared exactly, in lower case
// and with its dot.
std::optional<std::string> format_unavailable(std::string_view extension) {
#if defined(__SANITIZE_THREAD__)
    // Decoding HEIC is checked by the other builds; only making the samples is the problem here.
    if (extension == ".heic") {
        return "under ThreadSanitizer, libheif's encoder (which makes the HEIC samples) hands "
               "its buffers between libvips' threads under locking the checker cannot see";
    }
#endif
#ifdef _WIN32
    if (extension == ".heic") {
        return "the Windows build's libvips reads AVIF but has no HEIC (HEVC) codec";
    }
    if (extension == ".bmp") {
        return "the Windows build's libvips has no BMP loader (Linux reads BMP through "
               "ImageMagick)";
    }
#else
    (void)extension;
#endif
    return std::nullopt;
}

// True tells the caller to skip the format; the printed note keeps the gap visible in the test
// output.
bool left_out_here(std::string_view extension) {
    const std::optional<std::string> reason = format_unavailable(extension);
    if (reason) std::cout << "[   NOTE   ] " << extension << " left out: " << *reason << "\n";
    return reason.has_value();
}

std::string make_image(std::string_view extension, int width, int height) {
    // Drawing comes first because it also starts libvips, which the C calls below rely on.
    VImage image = marked(width, height);
    void* buffer = nullptr;
    size_t length = 0;
    // A borrowed pointer: image must stay alive until the encoder has finished.
    VipsImage* in = image.get_image();
    if (extension == ".jpg" || extension == ".jpeg") return make_jpeg(width, height, 0);
    if (extension == ".png") return png_bytes(image);
    if (extension == ".bmp") {
        // The photo engine keeps ImageMagick's untrusted operations off; writing a sample is
        // the tests' own business.
        vips_operation_block_set("VipsForeignSaveMagickBuffer", FALSE);
        // The permission set above holds for the whole process and names only the saver that
        // writes to memory.
        vips_magicksave_buffer(in, &buffer, &length, "format", "bmp", nullptr);
    } else if (extension == ".gif") {
        vips_gifsave_buffer(in, &buffer, &length, nullptr);
    } else if (extension == ".tif" || extension == ".tiff") {
        vips_tiffsave_buffer(in, &buffer, &length, nullptr);
    } else if (extension == ".heic") {
        // The container can also hold AV1, so HEVC is asked for explicitly.
        vips_heifsave_buffer(in, &buffer, &length, "compression",
                             VIPS_FOREIGN_HEIF_COMPRESSION_HEVC, "Q", 90, nullptr);
    } else if (extension == ".webp") {
        vips_webpsave_buffer(in, &buffer, &length, "Q", 90, nullptr);
    } else {
        throw std::runtime_error("no sample for " + std::string(extension));
    }
    // Shared by the branches above: a null buffer means that the chosen encoder failed.
    if (!buffer) throw std::runtime_error(vips_error_buffer());
    return to_string(buffer, length);
}

std::string make_png_claiming(std::uint32_t width, std::uint32_t height) {
    std::string png = make_png(16, 16);
    // Most significant byte first, as PNG stores numbers: 70000 becomes 00 01 11 70 in
    // hexadecimal.
    auto be32 = [](std::uint32_t value) {
        return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 8), static_cast<char>(value)};
    };
    // The width sits at bytes 16 to 19 and the height at 20 to 23, after the signature and the
    // first chunk's length and type. Everything else stays that of the 16 x 16 picture.
    return png.substr(0, 16) + be32(width) + be32(height) + png.substr(24);
}

std::string make_jpeg_claiming(std::uint16_t width, std::uint16_t height) {
    std::string jpeg = make_jpeg(16, 16);
    // Marks a baseline frame. A progressive file has another marker and would end in the exception
    // below.
    std::size_t frame = jpeg.find("\xff\xc0");
    if (frame == std::string::npos) throw std::runtime_error("no baseline frame header");
    // The marker, a two-byte length and one precision byte come first, so the height starts at
    // offset 5. It precedes the width, high byte first: 30000 is written as 75 30 in hexadecimal.
    jpeg[frame + 5] = static_cast<char>(height >> 8);
    jpeg[frame + 6] = static_cast<char>(height);
    jpeg[frame + 7] = static_cast<char>(width >> 8);
    jpeg[frame + 8] = static_cast<char>(width);
    return jpeg;
}

namespace {

// CMYK to Lab for the pale press: each ink takes away half of what a full ink would.
cmsInt32Number pale_press(const cmsUInt16Number in[], cmsUInt16Number out[], void* to_lab) {
    // No ink leaves 1.0 of the light, full ink 0.5. Full cyan with full black leaves 0.5 * 0.5 =
    // 0.25 of the red.
    auto share = [&](int i) { return 1.0 - 0.5 * in[i] / 65535.0; };
    double k = share(3);
    double rgb[3] = {share(0) * k, share(1) * k, share(2) * k};
    cmsCIELab lab;
    cmsDoTransform(static_cast<cmsHTRANSFORM>(to_lab), rgb, &lab, 1);
    // The version 2 encoding has to match the profile version set in pale_press_profile.
    cmsFloat2LabEncodedV2(out, &lab);
    // Returning zero would stop the sampling.
    return TRUE;
}

std::string pale_press_profile() {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM to_lab =
        cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_PERCEPTUAL, 0);
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    // Set before the tags are written, because Little CMS chooses a table's storage format by the
    // profile version.
    cmsSetProfileVersion(profile, 2.1);
    cmsSetDeviceClass(profile, cmsSigOutputClass);
    cmsSetColorSpace(profile, cmsSigCmykData);
    cmsSetPCS(profile, cmsSigLabData);
    // Nine grid points for each of four inks make 9 * 9 * 9 * 9 = 6561 entries with three Lab
    // values each.
    cmsStage* table = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
    // Calls pale_press for each grid point and hands it to_lab, which must still be open here.
    cmsStageSampleCLut16bit(table, pale_press, to_lab, 0);
    cmsPipeline* to_pcs = cmsPipelineAlloc(nullptr, 4, 3);
    // The pipeline owns the table from now on, so freeing the pipeline frees both.
    cmsPipelineInsertStage(to_pcs, cmsAT_BEGIN, table);
    // The same table for every rendering intent, so that any intent may read it.
    for (cmsTagSignature tag : {cmsSigAToB0Tag, cmsSigAToB1Tag, cmsSigAToB2Tag}) {
        // The profile stores its own copy, which is why one pipeline can be written three times
        // and freed later.
        cmsWriteTag(profile, tag, to_pcs);
    }
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsMLU* name = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(name, "en", "US", "Pale press");
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, name);
    cmsUInt32Number length = 0;
    // Without a buffer the call only reports the size; the second call fills the string.
    cmsSaveProfileToMem(profile, nullptr, &length);
    std::string bytes(length, '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &length);
    cmsMLUfree(name);
    cmsPipelineFree(to_pcs);
    cmsCloseProfile(profile);
    cmsDeleteTransform(to_lab);
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);
    return bytes;
}

}  // namespace

std::string make_cmyk_jpeg(int width, int height, int orientation) {
    init_vips();
    // Strong magenta and yellow on the left half (a red), cyan on the right (a blue-green).
    VImage x = VImage::xyz(width, height)[0];
    // In the order cyan, magenta, yellow, black, with 255 as full ink. Through the pale profile,
    // 230 leaves 1 - 0.5 * 230 / 255 = 0.55 of the light, so this red is about (1, 0.55, 0.55).
    // Ignoring the profile would give a much stronger red.
    std::vector<double> red_inks = {0, 230, 230, 0};
    std::vector<double> cyan_inks = {230, 0, 60, 0};
    VImage black = VImage::black(width, height, VImage::option()->set("bands", 4));
    VImage inks = (x < width / 2)
                      .ifthenelse(red_inks, black + cyan_inks)
                      .cast(VIPS_FORMAT_UCHAR)
                      .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_CMYK));
    std::string profile = pale_press_profile();
    // The bytes are copied into the image, so profile need not outlive it.
    vips_image_set_blob_copy(inks.get_image(), VIPS_META_ICC_NAME, profile.data(), profile.size());
    if (orientation > 0) inks.set(VIPS_META_ORIENTATION, orientation);
    void* buffer = nullptr;
    size_t length = 0;
    // The suffix selects the encoder. Unlike the C savers above, this call throws on failure, so
    // no null check follows.
    inks.write_to_buffer(".jpg", &buffer, &length, VImage::option()->set("Q", 95));
    return to_string(buffer, length);
}

std::string make_grey_alpha_png(int width, int height) {
    VImage image = noise(width, height, 2)
                       .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_B_W));
    return png_bytes(image);
}

std::string make_palette_png(int width, int height) {
    return png_bytes(noise(width, height, 3)
                         .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)),
                     true);
}

std::string make_grey16_png(int width, int height) {
    // Multiplying gives float pixels, hence the second cast. A sample of 200 becomes 51200, and
    // the largest, 255, becomes 65280, which still fits 16 bits.
    VImage image = (noise(width, height, 1).cast(VIPS_FORMAT_USHORT) * 256)
                       .cast(VIPS_FORMAT_USHORT)
                       .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_GREY16));
    return png_bytes(image, false, 16);
}

std::string make_rgb16_png(int width, int height) {
    VImage image = (noise(width, height, 3).cast(VIPS_FORMAT_USHORT) * 256)
                       .cast(VIPS_FORMAT_USHORT)
                       .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16));
    return png_bytes(image, false, 16);
}

ImageInfo probe_image(const std::string& bytes) {
    init_vips();
    const char* loader = vips_foreign_find_load_buffer(bytes.data(), bytes.size());
    if (!loader) {
        // Clears the stored error text so that it does not turn up in a later, unrelated message.
        vips_error_clear();
        throw std::runtime_error("bytes do not decode");
    }
    // The image reads from bytes without copying them, so bytes must outlive it.
    VImage image = VImage::new_from_buffer(bytes.data(), bytes.size(), "");
    ImageInfo info;
    info.width = image.width();
    info.height = image.height();
    info.bands = image.bands();
    info.loader = loader;
    // A type of 0 means the field is absent; reading it anyway would throw.
    if (image.get_typeof(VIPS_META_ORIENTATION) != 0) {
        info.orientation = image.get_int(VIPS_META_ORIENTATION);
    }
    info.has_exif = image.get_typeof(VIPS_META_EXIF_NAME) != 0;
    // The size is tested first so that shorter input is not indexed.
    info.is_jpeg = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
                   static_cast<unsigned char>(bytes[1]) == 0xD8;
    return info;
}

Rgb pixel_at(const std::string& bytes, int x, int y) {
    init_vips();
    VImage image = VImage::new_from_buffer(bytes.data(), bytes.size(), "");
    // Two or four bands are taken as grey or colour plus alpha, and the last one is dropped: four
    // bands leave 0 to 2.
    if (image.bands() == 2 || image.bands() == 4)
        image = image.extract_band(0, VImage::option()->set("n", image.bands() - 1));
    // Also turns grey into three bands, which the three reads below need, and brings 16-bit
    // samples to the 0 to 255 scale.
    image = image.colourspace(VIPS_INTERPRETATION_sRGB);
    std::vector<double> value = image.getpoint(x, y);
    return Rgb{static_cast<int>(std::lround(value.at(0))),
               static_cast<int>(std::lround(value.at(1))),
               static_cast<int>(std::lround(value.at(2)))};
}

// The limit applies to each channel separately and is inclusive: with tolerance 10, 255 matches
// 245 but not 244.
bool near(const Rgb& a, const Rgb& b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

}  // namespace lumora::testing
