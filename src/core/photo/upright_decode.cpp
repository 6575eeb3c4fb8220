#include "core/photo/upright_decode.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "core/common/errors.h"
#include "core/photo/pixel_block.h"
#include "core/photo/vips_codec.h"

namespace lumora::photo_codec {
namespace {

// Where the stored row y lands: the byte offset of its first pixel and the distance between
// its neighbouring pixels in the turned picture.
struct RowPlacement {
    std::ptrdiff_t start = 0;
    std::ptrdiff_t step = 0;
};

RowPlacement place_row(int orientation, int y, int width, int height, std::ptrdiff_t pel,
                       std::ptrdiff_t line) {
    std::ptrdiff_t last_x = width - 1;
    std::ptrdiff_t flipped_y = height - 1 - y;
    switch (orientation) {
        case 2:  // mirrored left to right
            return {y * line + last_x * pel, -pel};
        case 3:  // turned half round
            return {flipped_y * line + last_x * pel, -pel};
        case 4:  // mirrored top to bottom
            return {flipped_y * line, pel};
        case 5:  // transposed
            return {y * pel, line};
        case 6:  // turned a quarter clockwise
            return {flipped_y * pel, line};
        case 7:  // transversed
            return {last_x * line + flipped_y * pel, -line};
        case 8:  // turned a quarter anticlockwise
            return {last_x * line + y * pel, -line};
        default:
            return {y * line, pel};
    }
}

template <std::size_t PEL>
void copy_pixels(const unsigned char* from, unsigned char* to, std::ptrdiff_t step, int count) {
    for (int x = 0; x < count; ++x, from += PEL, to += step) std::memcpy(to, from, PEL);
}

void copy_row(const unsigned char* from, unsigned char* to, std::ptrdiff_t step, int count,
              std::size_t pel) {
    switch (pel) {
        case 1:
            return copy_pixels<1>(from, to, step, count);
        case 3:
            return copy_pixels<3>(from, to, step, count);
        case 4:
            return copy_pixels<4>(from, to, step, count);
        default:
            for (int x = 0; x < count; ++x, from += pel, to += step) std::memcpy(to, from, pel);
    }
}

}  // namespace

vips::VImage decode_upright(const std::string& data, int orientation) {
    if (orientation < 2 || orientation > 8) return decode_to_memory(data);
    vips::VImage lazy = open_pixels(data);
    VipsImage* in = lazy.get_image();
    int width = in->Xsize;
    int height = in->Ysize;
    bool swapped = orientation >= 5;
    vips::VImage upright =
        pixel_block::new_image(swapped ? height : width, swapped ? width : height, in->Bands,
                               in->BandFmt, in->Type, in->Xres, in->Yres);
    VipsImage* out = upright.get_image();
    auto* base = static_cast<unsigned char*>(VIPS_IMAGE_ADDR(out, 0, 0));
    std::size_t pel = VIPS_IMAGE_SIZEOF_PEL(in);
    auto line = static_cast<std::ptrdiff_t>(VIPS_IMAGE_SIZEOF_LINE(out));

    // The loader reads sequentially: take the stored rows in strips, top to bottom.
    VipsRegion* region = vips_region_new(in);
    constexpr int STRIP_ROWS = 64;
    int status = 0;
    for (int top = 0; status == 0 && top < height; top += STRIP_ROWS) {
        VipsRect strip{0, top, width, std::min(STRIP_ROWS, height - top)};
        status = vips_region_prepare(region, &strip);
        for (int y = top; status == 0 && y < top + strip.height; ++y) {
            RowPlacement place =
                place_row(orientation, y, width, height, static_cast<std::ptrdiff_t>(pel), line);
            copy_row(VIPS_REGION_ADDR(region, 0, y), base + place.start, place.step, width, pel);
        }
    }
    g_object_unref(region);
    if (status != 0) {
        std::string message = take_error_message();
        throw Failure(message.empty() ? "The image could not be decoded." : message);
    }
    return upright;
}

}  // namespace lumora::photo_codec
