/*
 * Feeds an image's rows to libjpeg in strips and gathers the compressed bytes in a string, giving
 * up once they pass an optional cap. encode_jpeg checks the pixel layout, fills an EncodeJob and
 * turns run_encoder's Outcome into a string, nullopt or a Failure. Within run_encoder, rows come
 * from prepare_rows, while libjpeg calls back start_output, chunk_full and end_output to move its
 * output through the job's chunk. An encoder error, a passed cap or a failed append leaves through
 * fail_encoding's jump back into run_encoder.
 */
#include "core/photo/jpeg_encoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <jpeglib.h>

#include "core/common/errors.h"
#include "core/photo/vips_codec.h"

// libjpeg reports errors through a jump; the functions it jumps through hold no objects that
// need destroying, and the one that sets the jump keeps its C++ state in the job.

namespace lumora::photo_codec {
namespace {

constexpr size_t CHUNK = 64 * 1024;
constexpr int STRIP_ROWS = 64;

enum class Outcome { Done, OverCap, EncoderError, PixelError };

// Lives outside run_encoder's frame, so the string and vector are still destroyed normally after a
// jump.
struct EncodeJob {
    VipsImage* image = nullptr;
    VipsRegion* region = nullptr;
    int quality = 88;
    bool optimize_coding = false;
    long long cap = -1;  // negative: no cap
    std::string bytes;
    std::vector<JSAMPLE> inverted_rows;  // CMYK rows as Adobe readers expect them
    char message[JMSG_LENGTH_MAX] = {};  // the encoder's complaint, if any
    unsigned char chunk[CHUNK];
};

// manager has to stay the first member: the callbacks cast libjpeg's err pointer back to the whole
// trap.
struct ErrorTrap {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    bool over_cap = false;
    char message[JMSG_LENGTH_MAX] = {};
};

// Recovered from info->dest by the same kind of cast, so manager comes first here too.
struct Destination {
    jpeg_destination_mgr manager;
    EncodeJob* job;
};

[[noreturn]] void fail_encoding(j_common_ptr info) {
    auto* trap = reinterpret_cast<ErrorTrap*>(info->err);
    // A message already set by keep, or the cap flag, takes precedence over libjpeg's own text.
    if (!trap->over_cap && trap->message[0] == '\0') {
        (*info->err->format_message)(info, trap->message);
    }
    std::longjmp(trap->jump, 1);
}

void ignore_message(j_common_ptr, int) {}

// Appends n bytes of the chunk; jumps out when that passes the cap or memory runs out.
void keep(j_compress_ptr info, size_t n) {
    auto* destination = reinterpret_cast<Destination*>(info->dest);
    EncodeJob& job = *destination->job;
    auto* trap = reinterpret_cast<ErrorTrap*>(info->err);
    // Exactly cap bytes still fit. With a cap of 100000, the first 65536-byte chunk is kept and a
    // second full one, making 131072, ends the encoding.
    if (job.cap >= 0 && static_cast<long long>(job.bytes.size() + n) > job.cap) {
        trap->over_cap = true;
        fail_encoding(reinterpret_cast<j_common_ptr>(info));
    }
    bool stored = true;
    try {
        job.bytes.append(reinterpret_cast<const char*>(job.chunk), n);
    } catch (const std::bad_alloc&) {
        stored = false;
    }
    // The jump is made here and not inside the catch block, because longjmp would skip the
    // destruction of the caught exception.
    if (!stored) {
        std::snprintf(trap->message, sizeof trap->message, "%s", "there is not enough memory");
        fail_encoding(reinterpret_cast<j_common_ptr>(info));
    }
}

void start_output(j_compress_ptr info) {
    auto* destination = reinterpret_cast<Destination*>(info->dest);
    destination->manager.next_output_byte = destination->job->chunk;
    destination->manager.free_in_buffer = CHUNK;
}

boolean chunk_full(j_compress_ptr info) {
    // libjpeg expects the whole buffer to be taken here, whatever free_in_buffer says, so the full
    // CHUNK is kept.
    keep(info, CHUNK);
    start_output(info);
    return TRUE;
}

void end_output(j_compress_ptr info) {
    // Only the used part of the last chunk counts: with 65000 bytes free, 536 are kept.
    keep(info, CHUNK - info->dest->free_in_buffer);
}

J_COLOR_SPACE colour_space_of(int bands) {
    return bands == 1 ? JCS_GRAYSCALE : bands == 4 ? JCS_CMYK : JCS_RGB;
}

// Rows y .. y + count - 1 as libjpeg takes them: pointers into the pixels, or into inverted
// copies for CMYK.
bool prepare_rows(EncodeJob& job, int top, int count, JSAMPROW* rows) {
    VipsRect strip{0, top, job.image->Xsize, count};
    // Preparing the next strip may replace these pixels, so the rows must be written before the
    // next call.
    if (vips_region_prepare(job.region, &strip) != 0) return false;
    size_t line = VIPS_IMAGE_SIZEOF_LINE(job.image);
    for (int i = 0; i < count; ++i) {
        auto* pixels = reinterpret_cast<JSAMPLE*>(VIPS_REGION_ADDR(job.region, 0, top + i));
        if (job.image->Bands != 4) {
            rows[i] = pixels;
            continue;
        }
        JSAMPLE* inverted = job.inverted_rows.data() + i * line;
        for (size_t b = 0; b < line; ++b) inverted[b] = static_cast<JSAMPLE>(255 - pixels[b]);
        rows[i] = inverted;
    }
    return true;
}

Outcome run_encoder(EncodeJob& job) {
    jpeg_compress_struct info;
    ErrorTrap trap;
    Destination destination;
    info.err = jpeg_std_error(&trap.manager);
    trap.manager.error_exit = fail_encoding;
    trap.manager.emit_message = ignore_message;
    // Set before the first libjpeg call that can fail; a jump returns here with a nonzero value.
    if (setjmp(trap.jump)) {
        std::memcpy(job.message, trap.message, sizeof job.message);
        jpeg_destroy_compress(&info);
        return trap.over_cap ? Outcome::OverCap : Outcome::EncoderError;
    }
    jpeg_create_compress(&info);
    destination.job = &job;
    destination.manager.init_destination = start_output;
    destination.manager.empty_output_buffer = chunk_full;
    destination.manager.term_destination = end_output;
    info.dest = &destination.manager;

    info.image_width = static_cast<JDIMENSION>(job.image->Xsize);
    info.image_height = static_cast<JDIMENSION>(job.image->Ysize);
    info.input_components = job.image->Bands;
    info.in_color_space = colour_space_of(job.image->Bands);
    jpeg_set_defaults(&info);  // 4:2:0 for colour, baseline, JFIF header, no other markers
    jpeg_set_quality(&info, job.quality, TRUE);
    info.optimize_coding = job.optimize_coding ? TRUE : FALSE;
    jpeg_start_compress(&info, TRUE);

    JSAMPROW rows[STRIP_ROWS];
    int height = job.image->Ysize;
    for (int top = 0; top < height; top += STRIP_ROWS) {
        // The last strip may be shorter: 150 rows go as 64, 64 and 22.
        int count = std::min(STRIP_ROWS, height - top);
        if (!prepare_rows(job, top, count, rows)) {
            // A pixel failure returns without a jump, so the compressor is released here rather
            // than in the setjmp branch.
            jpeg_destroy_compress(&info);
            return Outcome::PixelError;
        }
        JDIMENSION written = 0;
        while (written < static_cast<JDIMENSION>(count)) {
            written += jpeg_write_scanlines(&info, rows + written, count - written);
        }
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return Outcome::Done;
}

}  // namespace

std::optional<std::string> encode_jpeg(const vips::VImage& image, const JpegOptions& options,
                                       std::optional<long long> cap) {
    VipsImage* in = image.get_image();
    int bands = in->Bands;
    if (in->BandFmt != VIPS_FORMAT_UCHAR || in->Coding != VIPS_CODING_NONE ||
        (bands != 1 && bands != 3 && bands != 4)) {
        throw Failure("The image could not be encoded as JPEG: it is not 8-bit grey, RGB or CMYK.");
    }
    auto job = std::make_unique<EncodeJob>();
    job->image = in;
    job->quality = options.quality;
    job->optimize_coding = options.optimize_coding;
    job->cap = cap ? *cap : -1;
    // Reserving up front spares regrowth; a cap of 1 GiB or more is skipped, so a huge limit
    // claims no memory at once.
    if (cap && *cap > 0 && *cap < (1LL << 30)) job->bytes.reserve(static_cast<size_t>(*cap));
    if (bands == 4) job->inverted_rows.resize(STRIP_ROWS * VIPS_IMAGE_SIZEOF_LINE(in));
    job->region = vips_region_new(in);
    if (!job->region) throw Failure("The image could not be encoded as JPEG.");
    Outcome outcome = run_encoder(*job);
    // Released before the switch, since some of its outcomes throw.
    g_object_unref(job->region);
    switch (outcome) {
        case Outcome::Done:
            return std::move(job->bytes);
        case Outcome::OverCap:
            return std::nullopt;
        case Outcome::PixelError:
            throw Failure(in_own_words("The photo could not be decoded", take_error_message()));
        case Outcome::EncoderError:
        default:
            throw Failure(in_own_words("The image could not be encoded as JPEG", job->message));
    }
}

}  // namespace lumora::photo_codec
