/*
 * Decodes plain BMP pictures by copying their stored rows into a new RGB image. The layout is
 * worked out from the leading bytes; StoredRows then checks that the rows fit in the input and
 * hands them out in file order, and the decoder flips and reorders them as it copies.
 */
#include "core/photo/bmp_decode.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <vector>

#include "core/common/errors.h"
#include "core/photo/bmp_layout.h"
#include "core/photo/file_range.h"
#include "core/photo/pixel_block.h"
#include "core/photo/vips_codec.h"

namespace lumora::photo_codec {
namespace {

// Reads the stored rows a chunk at a time: a pointer into bytes in memory, or a read of the file.
class StoredRows {
  public:
    StoredRows(const PhotoInput& input, const BmpLayout& layout) : layout_(layout) {
        // This check covers the in-memory case for good: row() then only does pointer arithmetic,
        // with no further bounds check.
        const std::uint64_t end = layout.pixels_at + layout.row_bytes * layout.height;
        if (end > input.size()) fail("its pixel rows end before the picture does");
        if (input.in_memory()) {
            memory_ =
                reinterpret_cast<const unsigned char*>(input.bytes().data()) + layout.pixels_at;
            return;
        }
        try {
            file_.emplace(input.file(), input.size());
        } catch (const std::exception& error) {
            throw Failure(in_own_words("The photo could not be read", error.what()));
        }
        if (file_->seek(static_cast<std::int64_t>(layout.pixels_at), SEEK_SET) < 0) {
            fail("its pixel rows cannot be reached");
        }
        constexpr std::uint64_t CHUNK_BYTES = 1 << 20;
        // Whole rows only: at 12000 bytes a row, a chunk holds 87 rows. A row longer than 1 MiB
        // still gets a chunk of its own.
        rows_per_chunk_ =
            static_cast<int>(std::max<std::uint64_t>(1, CHUNK_BYTES / layout.row_bytes));
        chunk_.resize(static_cast<std::size_t>(layout.row_bytes) * rows_per_chunk_);
    }

    // The stored row `index` (0 first in the file); rows are asked for in order.
    const unsigned char* row(int index) {
        if (memory_) return memory_ + static_cast<std::uint64_t>(index) * layout_.row_bytes;
        const int in_chunk = index % rows_per_chunk_;
        // The file is read only when a chunk begins, from where the last read stopped, so skipping
        // or repeating rows would return wrong pixels. The returned pointer holds until the next
        // chunk overwrites the buffer.
        if (in_chunk == 0) {
            // The last chunk may be shorter: with 100 rows and 87 a chunk, the second read takes
            // 13.
            const int rows = std::min(rows_per_chunk_, layout_.height - index);
            const std::uint64_t want = layout_.row_bytes * rows;
            if (file_->read(chunk_.data(), want) != static_cast<std::int64_t>(want)) {
                fail("the file could not be read to its last row");
            }
        }
        return chunk_.data() + static_cast<std::size_t>(in_chunk) * layout_.row_bytes;
    }

  private:
    [[noreturn]] static void fail(const char* why) {
        throw Failure(in_own_words("The photo could not be decoded", why));
    }

    // Held by reference, so the layout must outlive this object, as must input bytes that memory_
    // points into.
    const BmpLayout& layout_;
    const unsigned char* memory_ = nullptr;
    std::optional<FileRange> file_;
    int rows_per_chunk_ = 1;
    std::vector<unsigned char> chunk_;
};

}  // namespace

std::optional<vips::VImage> decode_plain_bmp(const PhotoInput& input) {
    const std::optional<BmpLayout> layout = plain_bmp_layout(input.leading());
    if (!layout) return std::nullopt;
    StoredRows stored(input, *layout);
    vips::VImage picture =
        pixel_block::new_image(layout->width, layout->height, 3, VIPS_FORMAT_UCHAR,
                               VIPS_INTERPRETATION_sRGB, layout->xres, layout->yres);
    VipsImage* out = picture.get_image();
    for (int index = 0; index < layout->height; ++index) {
        const unsigned char* bgr = stored.row(index);
        // Unless the layout is top-down, the file starts with the bottom row: of 3 rows, stored
        // row 0 goes to y = 2.
        const int y = layout->top_down ? index : layout->height - 1 - index;
        auto* rgb = static_cast<unsigned char*>(VIPS_IMAGE_ADDR(out, 0, y));
        // The source pointer is fetched anew for each row, so padding at a row's end is skipped: 5
        // pixels take 15 bytes of a 16-byte row. BMP stores blue first, hence the swap.
        for (int x = 0; x < layout->width; ++x, bgr += 3, rgb += 3) {
            rgb[0] = bgr[2];
            rgb[1] = bgr[1];
            rgb[2] = bgr[0];
        }
    }
    return picture;
}

}  // namespace lumora::photo_codec
