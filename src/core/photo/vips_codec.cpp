#include "core/photo/vips_codec.h"

#include <algorithm>
#include <mutex>

#include "core/common/errors.h"
#include "core/common/file_bytes.h"
#include "core/photo/bmp_decode.h"
#include "core/photo/colour_profile.h"
#include "core/photo/file_range.h"
#include "core/photo/heif_decode.h"
#include "core/photo/hevc_decoder.h"
#include "core/photo/image_header.h"
#include "core/photo/library_warnings.h"
#include "core/photo/memory_failure.h"
#include "core/photo/pixel_block.h"
#include "core/photo/webp_decode.h"

namespace lumora::photo_codec {
namespace {

using vips::VImage;

bool start_vips() {
    // Before the start, whose module loading may warn already.
    take_library_warnings();
    if (VIPS_INIT("lumora") != 0) return false;
    // Photos come from anywhere: the loaders the library marks as unsafe for untrusted input
    // (documents, vector drawings, the catch-all ImageMagick) stay off. BMP has no other
    // loader, so ImageMagick's is allowed back for bytes that were checked to be a BMP.
    vips_block_untrusted_set(TRUE);
    vips_operation_block_set("VipsForeignLoadPdf", TRUE);
    vips_operation_block_set("VipsForeignLoadSvg", TRUE);
    vips_operation_block_set("VipsForeignLoadMagickBuffer", FALSE);
    // Operations are never repeated on the same pixels, so the operation cache only costs
    // memory; keep it off. One libvips worker per call: the callers already run in parallel.
    use_hevc_decoder_without_threads();
    vips_cache_set_max(0);
    vips_cache_set_max_mem(0);
    vips_concurrency_set(1);
    return true;
}

[[noreturn]] void throw_library_error(std::string_view step) {
    throw Failure(in_own_words(step, take_error_message()));
}

constexpr std::string_view DECODING = "The photo could not be decoded";

// Pulls every pixel of a lazily decoded image into the lent memory, top to bottom in strips
// (the loaders read sequentially).
void fill_pixels(VipsImage* lazy, VipsImage* memory) {
    VipsRegion* source = vips_region_new(lazy);
    VipsRegion* target = vips_region_new(memory);
    VipsRect whole{0, 0, lazy->Xsize, lazy->Ysize};
    int status = vips_region_image(target, &whole);
    constexpr int STRIP_ROWS = 64;
    for (int top = 0; status == 0 && top < lazy->Ysize; top += STRIP_ROWS) {
        VipsRect strip{0, top, lazy->Xsize, std::min(STRIP_ROWS, lazy->Ysize - top)};
        status = vips_region_prepare_to(source, target, &strip, 0, top);
    }
    g_object_unref(source);
    g_object_unref(target);
    if (status != 0) throw_library_error(DECODING);
}

// Each format has its own loader, chosen here rather than by the library's guess: the one for
// bytes in memory, or the one that reads a source as it goes.
std::string loader_for(PhotoFormat format, bool in_memory) {
    static constexpr const char* LOADERS[] = {"jpegload", "pngload",  "gifload", "magickload",
                                              "tiffload", "webpload", "heifload"};
    return std::string(LOADERS[static_cast<int>(format)]) + (in_memory ? "_buffer" : "_source");
}

// A build whose image library lacks a format's loader (the Windows build's has no BMP one)
// says so in words rather than with the library's "class not found".
void require_loader(PhotoFormat format, const char* loader) {
    if (vips_type_find("VipsOperation", loader) != 0) return;
    static constexpr const char* NAMES[] = {"JPEG", "PNG", "GIF", "BMP", "TIFF", "WebP", "HEIF"};
    throw Failure(std::string(NAMES[static_cast<int>(format)]) +
                  " photos cannot be read by this build of the program (its image library has "
                  "no reader for them); convert the photo to JPEG first.");
}

std::shared_timed_mutex& photo_work_gate() {
    static std::shared_timed_mutex gate;
    return gate;
}

}  // namespace

// The library is started before the gate is taken, so that its start-up locks are never taken
// under the gate.
SharedPhotoWork::SharedPhotoWork() : lock_(photo_work_gate(), std::defer_lock) {
    vips_available();
    if (!lock_.try_lock_for(PHOTO_GATE_WAIT)) return;  // a photo alone is stuck: go ahead
}

std::string failure_message_alone(const PhotoInput& input) {
    vips_available();
    std::unique_lock<std::shared_timed_mutex> alone(photo_work_gate(), std::defer_lock);
    if (!alone.try_lock_for(PHOTO_GATE_WAIT)) return {};
    vips_error_clear();
    try {
        decode_to_memory(input);
    } catch (const std::bad_alloc&) {
        return NOT_ENOUGH_MEMORY;
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

PhotoFormat require_decodable(const PhotoInput& input) {
    HeaderVerdict verdict = check_image_header(input.leading());
    const bool header_further_on =
        verdict.format && verdict.problem == DAMAGED_HEADER_MESSAGE && !input.leading_is_whole();
    if (!verdict.decodable() && !header_further_on) throw Failure(verdict.problem);
    return *verdict.format;
}

bool vips_available() {
    static std::once_flag once;
    static bool available = false;
    std::call_once(once, [] { available = start_vips(); });
    return available;
}

std::string take_error_message() {
    std::string message = vips_error_buffer();
    vips_error_clear();
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
        message.pop_back();
    }
    // Several lines come from nested operations; the first names the cause.
    return message;
}

VImage open_image(const PhotoInput& input) {
    // The engine's settings (cache, threads) hold before any image is made.
    if (!vips_available()) throw Failure("The image library could not be started.");
    const PhotoFormat format = require_decodable(input);
    const std::string loader = loader_for(format, input.in_memory());
    require_loader(format, loader.c_str());
    if (format == PhotoFormat::Heif) require_room_for_a_decoder_thread();
    // The library collects messages, warnings of earlier photos among them, until they are
    // taken; a failure of this photo should name only its own cause.
    vips_error_clear();
    VImage image;
    try {
        vips::VOption* options = VImage::option()
                                     ->set("fail_on", VIPS_FAIL_ON_TRUNCATED)
                                     ->set("access", VIPS_ACCESS_SEQUENTIAL)
                                     ->set("out", &image);
        if (input.in_memory()) {
            // The library does not copy the bytes; the caller keeps them alive.
            const std::string& data = input.bytes();
            VipsBlob* blob = vips_blob_new(nullptr, data.data(), data.size());
            options->set("buffer", blob);
            vips_area_unref(VIPS_AREA(blob));
        } else {
            options->set("source", photo_source(input));
        }
        VImage::call(loader.c_str(), options);
    } catch (const vips::VError& error) {
        throw_as_failure(error, "The photo could not be read");
    } catch (const FileReadFailure& failure) {
        throw Failure(in_own_words("The photo could not be read", failure.what()));
    }
    // The loader's own view of the size counts too (a GIF's frames, a TIFF's first page).
    if (static_cast<long long>(image.width()) * image.height() > MAX_PHOTO_PIXELS) {
        throw Failure(too_many_pixels_message(image.width(), image.height()));
    }
    return image;
}

std::string in_own_words(std::string_view step, std::string_view library_text) {
    std::string folded;
    std::string_view previous;
    while (!library_text.empty()) {
        const std::size_t end = std::min(library_text.find_first_of("\r\n"), library_text.size());
        std::string_view line = library_text.substr(0, end);
        library_text.remove_prefix(std::min(end + 1, library_text.size()));
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        // Nested operations often repeat their cause.
        if (line.empty() || line == previous) continue;
        if (!folded.empty()) folded += "; ";
        folded += line;
        previous = line;
    }
    return std::string(step) + (folded.empty() ? "." : ": " + folded);
}

void throw_as_failure(const vips::VError& error, std::string_view step) {
    vips_error_clear();
    throw Failure(in_own_words(step, error.what()));
}

VImage open_pixels(const PhotoInput& input) {
    VImage lazy = open_image(input);
    if (lazy.get_image()->Coding == VIPS_CODING_NONE) return lazy;
    // A packed coding (CIELAB TIFFs load as LabQ) is unpacked on the way, strip by strip.
    VipsImage* unpacked = nullptr;
    if (vips_image_decode(lazy.get_image(), &unpacked) != 0) throw_library_error(DECODING);
    return VImage(unpacked);
}

void keep_colour_profile(const VImage& from, const VImage& to) {
    VipsImage* source = from.get_image();
    if (vips_image_get_typeof(source, VIPS_META_ICC_NAME) == 0) return;
    const void* profile = nullptr;
    size_t length = 0;
    if (vips_image_get_blob(source, VIPS_META_ICC_NAME, &profile, &length) == 0) {
        vips_image_set_blob_copy(to.get_image(), VIPS_META_ICC_NAME, profile, length);
    }
}

VImage decode_to_memory(const PhotoInput& input) {
    PhotoFormat format = require_decodable(input);
    if (format == PhotoFormat::WebP && input.in_memory()) {
        if (auto webp = decode_plain_webp(input.bytes())) {
            convert_colours_in_place(*webp);
            return *webp;
        }
    }
    if (format == PhotoFormat::Bmp) {
        if (auto bmp = decode_plain_bmp(input)) return *bmp;  // no profile: sRGB already
    }
    if (format == PhotoFormat::Heif) {
        if (auto heif = decode_plain_heif(input)) {
            convert_colours_in_place(*heif);
            return *heif;
        }
    }
    VImage lazy = open_pixels(input);
    VipsImage* in = lazy.get_image();
    VImage decoded = pixel_block::new_image(in->Xsize, in->Ysize, in->Bands, in->BandFmt, in->Type,
                                            in->Xres, in->Yres);
    fill_pixels(in, decoded.get_image());
    keep_colour_profile(lazy, decoded);
    convert_colours_in_place(decoded);
    return decoded;
}

int photo_orientation(const PhotoInput& input) {
    if (require_decodable(input) == PhotoFormat::Bmp) return 1;
    return orientation_of(open_image(input));
}

int orientation_of(const VImage& image) {
    VipsImage* raw = image.get_image();
    if (vips_image_get_typeof(raw, VIPS_META_ORIENTATION) == 0) return 1;
    int value = 1;
    if (vips_image_get_int(raw, VIPS_META_ORIENTATION, &value) != 0) {
        vips_error_clear();
        return 1;
    }
    return value == 0 ? 1 : value;
}

static VImage drop_alpha(const VImage& image) {
    if (!vips_image_hasalpha(image.get_image())) return image;
    return image.extract_band(0, VImage::option()->set("n", image.bands() - 1));
}

// Signed and 32-bit integer samples (TIFF allows them) fill their own range, not 8 or 16 bits:
// their top bits make the 8-bit sample, negative values black. The library's cast would clip
// them to white.
static VImage integers_in_eight_bits(const VImage& image) {
    double scale = 0;
    switch (image.format()) {
        case VIPS_FORMAT_CHAR:
            scale = 255.0 / 127;
            break;
        case VIPS_FORMAT_SHORT:
            scale = 255.0 / 32767;
            break;
        case VIPS_FORMAT_UINT:
            scale = 255.0 / 4294967295.0;
            break;
        case VIPS_FORMAT_INT:
            scale = 255.0 / 2147483647.0;
            break;
        default:
            return image;
    }
    VImage scaled = (image.cast(VIPS_FORMAT_DOUBLE) * scale).cast(VIPS_FORMAT_UCHAR);
    VipsInterpretation kind = image.interpretation() == VIPS_INTERPRETATION_CMYK
                                  ? VIPS_INTERPRETATION_CMYK
                              : image.bands() <= 2 ? VIPS_INTERPRETATION_B_W
                                                   : VIPS_INTERPRETATION_sRGB;
    return scaled.copy(VImage::option()->set("interpretation", kind));
}

VImage to_rgb(const VImage& image) {
    VImage out = drop_alpha(integers_in_eight_bits(in_srgb_colours(image)));
    if (out.bands() == 2) out = out.extract_band(0);
    if (out.interpretation() != VIPS_INTERPRETATION_sRGB || out.format() != VIPS_FORMAT_UCHAR) {
        out = out.colourspace(VIPS_INTERPRETATION_sRGB);
    }
    if (out.format() != VIPS_FORMAT_UCHAR) out = out.cast(VIPS_FORMAT_UCHAR);
    if (out.bands() == 1) out = out.bandjoin({out, out});
    if (out.bands() > 3) out = out.extract_band(0, VImage::option()->set("n", 3));
    return out;
}

VImage to_jpeg_model(const VImage& image) {
    VImage out = drop_alpha(integers_in_eight_bits(in_srgb_colours(image)));
    if (out.bands() == 2) out = out.extract_band(0);
    if (out.format() != VIPS_FORMAT_UCHAR) {
        VipsInterpretation kind = out.interpretation();
        if (out.bands() == 1) {
            out = out.colourspace(VIPS_INTERPRETATION_B_W);
        } else if (out.bands() == 3 && kind != VIPS_INTERPRETATION_MULTIBAND) {
            out = out.colourspace(VIPS_INTERPRETATION_sRGB);
        }
        if (out.format() != VIPS_FORMAT_UCHAR) out = out.cast(VIPS_FORMAT_UCHAR);
    }
    if (out.bands() != 1 && out.bands() != 3 && out.bands() != 4) out = to_rgb(out);
    return out;
}

VImage resample_to(const VImage& image, int width, int height) {
    double hscale = static_cast<double>(width) / image.width();
    double vscale = static_cast<double>(height) / image.height();
    VImage out = image.resize(hscale, VImage::option()
                                          ->set("vscale", vscale)
                                          ->set("kernel", VIPS_KERNEL_LANCZOS3)
                                          ->set("gap", 0.0));
    if (out.width() != width || out.height() != height) {
        // Guard against a rounding difference in the library: land on the exact size.
        if (out.width() < width || out.height() < height) {
            out = out.embed(0, 0, std::max(width, out.width()), std::max(height, out.height()),
                            VImage::option()->set("extend", VIPS_EXTEND_COPY));
        }
        out = out.crop(0, 0, width, height);
    }
    return out;
}

}  // namespace lumora::photo_codec
