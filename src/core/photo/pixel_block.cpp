#include "core/photo/pixel_block.h"

#include <atomic>
#include <cstdlib>

#include "core/common/errors.h"

namespace lumora::pixel_block {
namespace {

struct KeptBlock {
    unsigned char* data = nullptr;
    size_t capacity = 0;
    std::atomic<bool> lent{false};
    ~KeptBlock() { std::free(data); }
};
thread_local KeptBlock kept;

// Blocks larger than this are not kept between photos.
constexpr size_t KEEP_LIMIT = size_t{512} << 20;

// Pixels lent to one image: the thread's kept block, or a block of its own.
struct Loan {
    KeptBlock* block = nullptr;
    unsigned char* own = nullptr;
    unsigned char* pixels() const { return own ? own : block->data; }
};

Loan borrow(size_t size) {
    Loan loan;
    if (size <= KEEP_LIMIT && !kept.lent.exchange(true)) {
        if (kept.capacity < size) {
            std::free(kept.data);
            kept.data = static_cast<unsigned char*>(std::malloc(size));
            kept.capacity = kept.data ? size : 0;
        }
        if (kept.data) {
            loan.block = &kept;
            return loan;
        }
        kept.lent = false;
    }
    loan.own = static_cast<unsigned char*>(std::malloc(size));
    if (!loan.own) throw Failure("There is not enough memory to decode the image.");
    return loan;
}

void end_loan(VipsImage*, void* user) {
    auto* loan = static_cast<Loan*>(user);
    if (loan->own) {
        std::free(loan->own);
    } else {
        loan->block->lent = false;
    }
    delete loan;
}

}  // namespace

vips::VImage new_image(int width, int height, int bands, VipsBandFormat format,
                       VipsInterpretation kind, double xres, double yres) {
    size_t size = static_cast<size_t>(width) * static_cast<size_t>(height) *
                  static_cast<size_t>(bands) * vips_format_sizeof(format);
    auto* loan = new Loan(borrow(size));
    VipsImage* image =
        vips_image_new_from_memory(loan->pixels(), size, width, height, bands, format);
    if (!image) {
        end_loan(nullptr, loan);
        vips_error_clear();
        throw Failure("There is not enough memory to decode the image.");
    }
    g_signal_connect(image, "postclose", G_CALLBACK(end_loan), loan);
    vips_image_init_fields(image, width, height, bands, format, VIPS_CODING_NONE, kind, xres, yres);
    return vips::VImage(image);  // owns the loan from here on
}

size_t kept_bytes_on_this_thread() {
    return kept.capacity;
}

}  // namespace lumora::pixel_block
