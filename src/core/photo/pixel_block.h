#pragma once

// Memory for decoded pixels. Internal to src/core/photo.
//
// Each thread keeps one block from one photo to the next (until it gives the block back with
// release_kept_photo_memory, thread_memory.h): filling memory that is already mapped costs about
// a third of filling freshly mapped memory, and a photo's pixels are the largest allocation of a
// run.

#include <cstddef>
#include <cstdint>

#include <vips/vips8>

namespace lumora::pixel_block {

// An image of this layout whose pixels (not yet filled) live in the thread's kept block, or in
// a block of its own when the kept one is still lent to an earlier image that is alive. The
// image must not outlive the thread. Throws PhotoMemoryFailure when there is not enough memory.
vips::VImage new_image(int width, int height, int bands, VipsBandFormat format,
                       VipsInterpretation kind, double xres = 1.0, double yres = 1.0);

// An image over pixels that a decoder library has already put in memory of its own (rows
// contiguous, top to bottom): the decoder's frame becomes the photo's pixels instead of being
// copied into a second one. release(owner) frees that memory when the image closes.
vips::VImage adopt(unsigned char* pixels, int width, int height, int bands, VipsBandFormat format,
                   VipsInterpretation kind, void (*release)(void*), void* owner);

// A view of an image made by new_image or adopt that can be read once, top to bottom (as the JPEG
// encoder reads), and gives the block's rows back to the system as it passes them: an
// encoder that buffers the whole picture itself then never holds it twice. The block
// image's pixels are gone afterwards; reading a row again fails.
vips::VImage read_once(const vips::VImage& block_image);

}  // namespace lumora::pixel_block
