#include "core/photo/upright_decode.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "core/common/errors.h"
#include "core/photo/colour_profile.h"
#include "core/photo/pixel_block.h"
#include "core/photo/vips_codec.h"

namespace lumora::photo_codec {
namespace {

// Where the stored pixel (x, y) lands in the turned picture: byte offset
// start + x * along_row + y * across_rows.
struct Placement {
    std::ptrdiff_t start = 0;
    std::ptrdiff_t along_row = 0;
    std::ptrdiff_t across_rows = 0;
};

Placement place_pixels(int orientation, int width, int height, std::ptrdiff_t pel,
                       std::ptrdiff_t line) {
    std::ptrdiff_t last_x = width - 1;
    std::ptrdiff_t last_y = height - 1;
    switch (orientation) {
        case 2:  // mirrored left to right
            return {last_x * pel, -pel, line};
        case 3:  // turned half round
            return {last_y * line + last_x * pel, -pel, -line};
        case 4:  // mirrored top to bottom
            return {last_y * line, pel, -line};
        case 5:  // transposed
            return {0, line, pel};
        case 6:  // turned a quarter clockwise
            return {last_y * pel, line, -pel};
        case 7:  // transversed
            return {last_x * line + last_y * pel, -line, -pel};
        case 8:  // turned a quarter anticlockwise
            return {last_x * line, -line, pel};
        default:
            return {0, pel, line};
    }
}

// The stored rows of one strip, copied to their places.
struct Strip {
    const unsigned char* const* rows;  // the strip's stored rows, top to bottom
    int count;                         // how many
    int top;                           // the stored row number of the first
    int width;
};

template <std::size_t PEL>
void copy_strip(const Strip& strip, unsigned char* base, const Placement& place,
                std::size_t pel_size) {
    std::size_t pel = PEL == 0 ? pel_size : PEL;
    unsigned char* first = base + place.start + strip.top * place.across_rows;
    auto copy = [&](const unsigned char* from, unsigned char* to) {
        if constexpr (PEL == 0) {
            std::memcpy(to, from, pel);
        } else {
            std::memcpy(to, from, PEL);
        }
    };
    if (place.along_row == static_cast<std::ptrdiff_t>(pel) ||
        place.along_row == -static_cast<std::ptrdiff_t>(pel)) {
        // Stored rows stay rows: copy them as they are read.
        for (int y = 0; y < strip.count; ++y) {
            unsigned char* to = first + y * place.across_rows;
            const unsigned char* from = strip.rows[y];
            for (int x = 0; x < strip.width; ++x, from += pel, to += place.along_row) {
                copy(from, to);
            }
        }
        return;
    }
    // Stored rows become columns: column by column, so that each turned row is written in one
    // run of the strip's height, not one pixel per row of a large picture at a time.
    for (int x = 0; x < strip.width; ++x) {
        unsigned char* to = first + x * place.along_row;
        std::size_t offset = static_cast<std::size_t>(x) * pel;
        for (int y = 0; y < strip.count; ++y, to += place.across_rows) {
            copy(strip.rows[y] + offset, to);
        }
    }
}

void copy_strip(const Strip& strip, unsigned char* base, const Placement& place, std::size_t pel) {
    switch (pel) {
        case 1:
            return copy_strip<1>(strip, base, place, pel);
        case 3:
            return copy_strip<3>(strip, base, place, pel);
        case 4:
            return copy_strip<4>(strip, base, place, pel);
        default:
            return copy_strip<0>(strip, base, place, pel);
    }
}

}  // namespace

vips::VImage decode_upright(const PhotoInput& input, int orientation) {
    if (orientation < 2 || orientation > 8) return decode_to_memory(input);
    vips::VImage lazy = open_pixels(input);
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

    // The loader reads sequentially: take the stored rows in strips, top to bottom.
    Placement place = place_pixels(orientation, width, height, static_cast<std::ptrdiff_t>(pel),
                                   static_cast<std::ptrdiff_t>(VIPS_IMAGE_SIZEOF_LINE(out)));
    VipsRegion* region = vips_region_new(in);
    // A turned row is written in runs as long as the strip is tall. 64 rows, as when decoding
    // unturned: strips of 256 made the loader hold a third of the picture more on the way (a
    // turned photo peaked at 1.5x its decoded size instead of 1.2x), for no gain in speed.
    constexpr int STRIP_ROWS = 64;
    const unsigned char* rows[STRIP_ROWS];
    int status = 0;
    for (int top = 0; status == 0 && top < height; top += STRIP_ROWS) {
        VipsRect area{0, top, width, std::min(STRIP_ROWS, height - top)};
        status = vips_region_prepare(region, &area);
        if (status != 0) break;
        for (int y = 0; y < area.height; ++y) rows[y] = VIPS_REGION_ADDR(region, 0, top + y);
        copy_strip({rows, area.height, top, width}, base, place, pel);
    }
    g_object_unref(region);
    if (status != 0) {
        throw Failure(in_own_words("The photo could not be decoded", take_error_message()));
    }
    keep_colour_profile(lazy, upright);
    convert_colours_in_place(upright);
    return upright;
}

}  // namespace lumora::photo_codec
