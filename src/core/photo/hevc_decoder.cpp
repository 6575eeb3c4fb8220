/*
 * Registers with libheif an HEVC decoder that runs libde265 on the calling thread. libheif picks
 * it by the priority that supports() reports, then for each decoder calls new_decoder, push_data
 * with the coded stream, decode_image for the finished picture and free_decoder. The opaque void*
 * passed between these calls is the libde265 context, so no state is shared between decoders.
 * Pixels leave libde265 as separate planes and are copied into a heif_image, which the caller then
 * owns. When LUMORA_NO_LIBHEIF is defined, registration is an empty function.
 */
#include "core/photo/hevc_decoder.h"

#ifdef LUMORA_NO_LIBHEIF

namespace lumora::photo_codec {

// Kept as a no-op so that callers can make the call in either build without a condition of their
// own.
void use_hevc_decoder_without_threads() {}

}  // namespace lumora::photo_codec

#else

#include <libde265/de265.h>
#include <libheif/heif.h>
#include <libheif/heif_plugin.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>

namespace lumora::photo_codec {
namespace {

// Above libheif's own libde265 plugin (100).
constexpr int PRIORITY = 120;

constexpr heif_error OK = {heif_error_Ok, heif_suberror_Unspecified, "Success"};

// heif_error holds only the pointer to the message, so pass string literals or other text that
// outlives the error.
heif_error decoder_error(const char* message) {
    return {heif_error_Decoder_plugin_error, heif_suberror_Unspecified, message};
}

const char* plugin_name() {
    return "libde265 without worker threads";
}

// libheif takes the plugin with the highest answer for a format; 0 declines it, so formats other
// than HEVC stay with their own decoders.
int supports(heif_compression_format format) {
    return format == heif_compression_HEVC ? PRIORITY : 0;
}

// de265_start_worker_threads is deliberately not called on the new context: without it, libde265
// does all its decoding inside de265_decode, on the caller's thread.
heif_error new_decoder(void** decoder) {
    de265_decoder_context* context = de265_new_decoder();
    if (!context) {
        return {heif_error_Memory_allocation_error, heif_suberror_Unspecified,
                "not enough memory for the HEVC decoder"};
    }
    *decoder = context;
    return OK;
}

void free_decoder(void* decoder) {
    de265_free_decoder(static_cast<de265_decoder_context*>(decoder));
}

// libheif hands the stream as NAL units, each after its length in four bytes.
heif_error push_data(void* decoder, const void* data, size_t size) {
    auto* context = static_cast<de265_decoder_context*>(decoder);
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t at = 0; at < size;) {
        if (size - at < 4) return decoder_error("an HEVC unit's length is cut off");
        // Big-endian: 00 00 01 02 gives 258. Bytes are widened to size_t before shifting, since a
        // top byte of 0x80 or more would not fit a signed int.
        const size_t length = (size_t{bytes[at]} << 24) | (size_t{bytes[at + 1]} << 16) |
                              (size_t{bytes[at + 2]} << 8) | bytes[at + 3];
        at += 4;
        // Compared with what is left rather than as at + length, so a huge length cannot wrap
        // round and pass.
        if (length > size - at) return decoder_error("an HEVC unit runs past its data");
        if (!de265_isOK(
                de265_push_NAL(context, bytes + at, static_cast<int>(length), 0, nullptr))) {
            return decoder_error("the HEVC decoder did not take the picture's data");
        }
        at += length;
    }
    return OK;
}

heif_chroma chroma_of(de265_chroma chroma) {
    switch (chroma) {
        case de265_chroma_mono:
            return heif_chroma_monochrome;
        case de265_chroma_422:
            return heif_chroma_422;
        case de265_chroma_444:
            return heif_chroma_444;
        case de265_chroma_420:
        default:
            return heif_chroma_420;
    }
}

// The decoder's planes copied into a picture of libheif's, which turns it into RGB.
heif_error to_heif_image(const de265_image* picture, heif_image** out) {
    const bool mono = de265_get_chroma_format(picture) == de265_chroma_mono;
    heif_error made =
        heif_image_create(de265_get_image_width(picture, 0), de265_get_image_height(picture, 0),
                          mono ? heif_colorspace_monochrome : heif_colorspace_YCbCr,
                          chroma_of(de265_get_chroma_format(picture)), out);
    if (made.code != heif_error_Ok) return made;
    const heif_channel channels[3] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
    // A monochrome picture has only the Y plane. Otherwise each plane has its own size: in 4:2:0,
    // a 4000 x 3000 picture has chroma planes of 2000 x 1500.
    for (int c = 0; c < (mono ? 1 : 3); ++c) {
        const int width = de265_get_image_width(picture, c);
        const int height = de265_get_image_height(picture, c);
        const int bits = de265_get_bits_per_pixel(picture, c);
        int stride = 0;
        const uint8_t* plane = de265_get_image_plane(picture, c, &stride);
        if (!plane || width <= 0 || height <= 0) {
            heif_image_release(*out);
            *out = nullptr;
            return decoder_error("the HEVC picture has an empty plane");
        }
        heif_error added = heif_image_add_plane(*out, channels[c], width, height, bits);
        if (added.code != heif_error_Ok) {
            heif_image_release(*out);
            *out = nullptr;
            return added;
        }
        int out_stride = 0;
        uint8_t* target = heif_image_get_plane(*out, channels[c], &out_stride);
        // Samples deeper than 8 bits take two bytes: 100 samples at 10 bits make a 200-byte row.
        // The two strides may differ in padding, so rows are copied one by one.
        const size_t row = static_cast<size_t>(width) * ((bits + 7) / 8);
        for (int y = 0; y < height; ++y) {
            std::memcpy(target + static_cast<size_t>(y) * out_stride,
                        plane + static_cast<size_t>(y) * stride, row);
        }
    }
    return OK;
}

heif_error decode_image(void* decoder, heif_image** out) {
    auto* context = static_cast<de265_decoder_context*>(decoder);
    *out = nullptr;
    // Flushing tells libde265 that no more data follows, so it can finish the last picture instead
    // of waiting for further units.
    if (!de265_isOK(de265_flush_data(context))) return decoder_error("the HEVC data is damaged");
    int more = 0;
    do {
        more = 0;
        if (de265_decode(context, &more) != DE265_OK) break;
        if (const de265_image* picture = de265_get_next_picture(context)) {
            // If the stream yields several pictures the last one wins, and the earlier copy is
            // released here so that it does not leak.
            if (*out) heif_image_release(*out);
            heif_error converted = to_heif_image(picture, out);
            de265_release_next_picture(context);
            if (converted.code != heif_error_Ok) return converted;
        }
    } while (more);
    if (!*out) return decoder_error("the HEVC data holds no picture");
    return OK;
}

const heif_decoder_plugin PLUGIN = {
    1,  // the first version of the plugin interface covers everything needed here
    plugin_name, nullptr,      nullptr, supports, new_decoder, free_decoder,
    push_data,   decode_image, nullptr, nullptr,
};

}  // namespace

// call_once makes concurrent first callers wait until the registration is done. PLUGIN is a static
// object, so the pointer given to libheif stays valid for the life of the process.
void use_hevc_decoder_without_threads() {
    static std::once_flag once;
    std::call_once(once, [] { heif_register_decoder_plugin(&PLUGIN); });
}

}  // namespace lumora::photo_codec

#endif
