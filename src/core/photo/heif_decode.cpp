#include "core/photo/heif_decode.h"

#include <system_error>
#include <thread>

#include "core/photo/memory_failure.h"

namespace lumora::photo_codec {

void require_room_for_a_decoder_thread() {
    try {
        std::thread probe([] {});
        probe.join();
    } catch (const std::system_error&) {
        throw PhotoMemoryFailure();
    }
}

}  // namespace lumora::photo_codec

#ifdef LUMORA_NO_LIBHEIF

#include "core/common/errors.h"

namespace lumora::photo_codec {

// This build's image library reads AVIF but has no HEVC decoder, so a HEIC photo is refused
// here with a message that says why, rather than with the library's loader error.
std::optional<vips::VImage> decode_plain_heif(const PhotoInput& input) {
    const std::string& data = input.leading();
    const bool avif =
        data.size() >= 12 && (data.compare(8, 4, "avif") == 0 || data.compare(8, 4, "avis") == 0);
    if (avif) return std::nullopt;
    throw Failure(
        "HEIC photos cannot be read by this build of the program (its image library "
        "has no HEIC decoder); convert the photo to JPEG first.");
}

}  // namespace lumora::photo_codec

#else

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include <libheif/heif.h>

#include "core/common/errors.h"
#include "core/photo/file_range.h"
#include "core/photo/pixel_block.h"
#include "core/photo/vips_codec.h"

namespace lumora::photo_codec {
namespace {

struct ContextFree {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleRelease {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageRelease {
    void operator()(heif_image* image) const { heif_image_release(image); }
};

void release_image(void* image) {
    heif_image_release(static_cast<heif_image*>(image));
}

bool looks_like_heif(const std::string& data) {
    if (data.size() < 12 || data.size() > INT_MAX || data.compare(4, 4, "ftyp") != 0) return false;
    return heif_check_filetype(reinterpret_cast<const uint8_t*>(data.data()),
                               static_cast<int>(data.size())) == heif_filetype_yes_supported;
}

// libheif reads a file's boxes, then each picture's data, where it asks.
int64_t range_position(void* range) {
    return static_cast<int64_t>(static_cast<FileRange*>(range)->position());
}
int range_read(void* data, size_t size, void* range) {
    const auto got = static_cast<FileRange*>(range)->read(data, size);
    return got == static_cast<int64_t>(size) ? 0 : -1;
}
int range_seek(int64_t position, void* range) {
    return static_cast<FileRange*>(range)->seek(position, SEEK_SET) == position ? 0 : -1;
}
heif_reader_grow_status range_grow(int64_t size, void* range) {
    return static_cast<uint64_t>(size) <= static_cast<FileRange*>(range)->length()
               ? heif_reader_grow_status_size_reached
               : heif_reader_grow_status_size_beyond_eof;
}
constexpr heif_reader RANGE_READER = {1, range_position, range_read, range_seek, range_grow};

// The photo's bytes into the context: those in memory without a copy, a file through `range`,
// which must live as long as the context.
bool read_into_context(heif_context* context, const PhotoInput& input,
                       std::optional<FileRange>& range) {
    if (input.in_memory()) {
        const std::string& data = input.bytes();
        return heif_context_read_from_memory_without_copy(context, data.data(), data.size(),
                                                          nullptr)
                   .code == heif_error_Ok;
    }
    try {
        range.emplace(input.file(), input.size());
    } catch (const std::exception&) {
        return false;  // the general loader says why
    }
    return heif_context_read_from_reader(context, &RANGE_READER, &*range, nullptr).code ==
           heif_error_Ok;
}

// The picture's ICC profile (a phone's Display P3), as the general loader attaches it.
void attach_colour_profile(heif_image_handle* handle, const vips::VImage& image) {
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
    if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC) return;
    const size_t length = heif_image_handle_get_raw_color_profile_size(handle);
    if (length == 0) return;
    std::string profile(length, '\0');
    if (heif_image_handle_get_raw_color_profile(handle, profile.data()).code != heif_error_Ok)
        return;
    vips_image_set_blob_copy(image.get_image(), VIPS_META_ICC_NAME, profile.data(), length);
}

}  // namespace

std::optional<vips::VImage> decode_plain_heif(const PhotoInput& input) {
    if (!looks_like_heif(input.leading())) return std::nullopt;
    std::optional<FileRange> range;  // declared first: the context reads it until freed
    std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
    // Tiles one after another on this thread: the callers already decode photos in parallel,
    // and each thread of libheif's own starts a decoder with a worker thread of its own, one
    // more place where a refused thread hangs or aborts the program.
    if (context) heif_context_set_max_decoding_threads(context.get(), 0);
    if (!context || !read_into_context(context.get(), input, range)) return std::nullopt;
    heif_image_handle* raw_handle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &raw_handle).code != heif_error_Ok) {
        return std::nullopt;
    }
    std::unique_ptr<heif_image_handle, HandleRelease> handle(raw_handle);
    // Deeper pictures come out 16-bit from the general loader; leave them to it.
    if (heif_image_handle_get_luma_bits_per_pixel(handle.get()) != 8) return std::nullopt;
    bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    require_room_for_a_decoder_thread();
    heif_image* raw_image = nullptr;
    const heif_error decoded = heif_decode_image(
        handle.get(), &raw_image, heif_colorspace_RGB,
        alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr);
    // libheif says "Unsupported color conversion" when it cannot allocate the RGB picture: the
    // conversion asked for here (8-bit RGB from an 8-bit picture) is always one it has.
    if (decoded.code == heif_error_Memory_allocation_error ||
        decoded.subcode == heif_suberror_Unsupported_color_conversion) {
        throw PhotoMemoryFailure();
    }
    // The general loader would fail on the same picture, in words about the file's reading
    // ("bad seek"); libheif's own say what it cannot do.
    if (decoded.code == heif_error_Unsupported_feature ||
        decoded.code == heif_error_Unsupported_filetype) {
        throw Failure(
            in_own_words("The photo's HEIF picture is stored in a way this program "
                         "cannot decode",
                         decoded.message ? decoded.message : ""));
    }
    if (decoded.code != heif_error_Ok) {
        throw Failure(
            in_own_words("The photo could not be decoded", decoded.message ? decoded.message : ""));
    }
    std::unique_ptr<heif_image, ImageRelease> image(raw_image);
    int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    int bands = alpha ? 4 : 3;
    if (!plane || width <= 0 || height <= 0 || stride < width * bands) return std::nullopt;
    // libheif pads its rows; close them up in place, top to bottom (each row moves towards
    // the start, never over a row not yet moved).
    size_t row = static_cast<size_t>(width) * static_cast<size_t>(bands);
    if (static_cast<size_t>(stride) != row) {
        for (int y = 1; y < height; ++y) {
            std::memmove(plane + static_cast<size_t>(y) * row,
                         plane + static_cast<size_t>(y) * static_cast<size_t>(stride), row);
        }
    }
    vips::VImage adopted =
        pixel_block::adopt(plane, width, height, bands, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_sRGB,
                           release_image, image.release());
    attach_colour_profile(handle.get(), adopted);
    return adopted;
}

}  // namespace lumora::photo_codec

#endif
