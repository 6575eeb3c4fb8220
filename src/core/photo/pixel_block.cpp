#include "core/photo/pixel_block.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/common/errors.h"
#include "core/common/thread_slot.h"
#include "core/photo/memory_failure.h"
#include "core/photo/page_memory.h"
#include "core/photo/pixel_block_internal.h"
#include "core/photo/thread_memory.h"

namespace lumora::pixel_block {
namespace {

// Large pages: a photo's block fills with a few hundred page faults instead of tens of
// thousands, and turning a picture (which writes across rows) misses the address cache far less.
constexpr size_t LARGE_PAGE = size_t{2} << 20;

struct KeptBlock {
    unsigned char* data = nullptr;
    size_t capacity = 0;
    std::atomic<bool> lent{false};
    ~KeptBlock() { page_memory::release(data, capacity); }
};
// This thread's kept block.
KeptBlock& kept_block() {
    return thread_slot<KeptBlock>();
}

// Blocks larger than this are not kept between photos.
constexpr size_t KEEP_LIMIT = size_t{512} << 20;

// Pixels lent to one image: the thread's kept block, or a block of its own.
struct Loan {
    KeptBlock* block = nullptr;
    unsigned char* own = nullptr;
    size_t own_size = 0;
    unsigned char* pixels() const { return own ? own : block->data; }
};

Loan borrow(size_t size) {
    KeptBlock& kept = kept_block();
    Loan loan;
    if (size <= KEEP_LIMIT && !kept.lent.exchange(true)) {
        if (kept.capacity < size) {
            // Growing keeps the pages already in memory; only the new ones are fresh.
            unsigned char* grown =
                kept.data ? page_memory::grow(kept.data, kept.capacity, size) : nullptr;
            if (grown) {
                kept.data = grown;
            } else {
                page_memory::release(kept.data, kept.capacity);
                kept.data = page_memory::allocate(size);
            }
            kept.capacity = kept.data ? size : 0;
        }
        if (kept.data) {
            loan.block = &kept;
            return loan;
        }
        kept.lent = false;
    }
    loan.own = page_memory::allocate(size);
    loan.own_size = size;
    if (!loan.own) throw PhotoMemoryFailure();
    return loan;
}

void end_loan(VipsImage*, void* user) {
    auto* loan = static_cast<Loan*>(user);
    if (loan->own) {
        page_memory::release(loan->own, loan->own_size);
    } else {
        loan->block->lent = false;
    }
    delete loan;
}

// Blocks of a few large pages give back whole large pages only: giving back part of one would
// split it into small pages for good. Smaller blocks give back small pages.
uintptr_t giving_back_unit(size_t block_size) {
    if (block_size >= 4 * LARGE_PAGE) return LARGE_PAGE;
    return static_cast<uintptr_t>(page_memory::page_size());
}

// A view that reads a block image once, top to bottom: when a strip is asked for, every row
// above it has been read and is given back. A row asked for after that fails, never reads zeros.
struct OnceReader {
    VipsImage* source = nullptr;  // the block image; the view holds a reference
    std::mutex lock;
    int passed_rows = 0;       // rows [0, passed_rows) have been read and may hold no pixels
    uintptr_t given_back = 0;  // the memory below this address has been given back
};

void give_back(OnceReader& reader, int rows) {
    VipsImage* source = reader.source;
    size_t line = VIPS_IMAGE_SIZEOF_LINE(source);
    auto base = reinterpret_cast<uintptr_t>(VIPS_IMAGE_ADDR(source, 0, 0));
    uintptr_t page = giving_back_unit(VIPS_IMAGE_SIZEOF_IMAGE(source));
    uintptr_t from = std::max(reader.given_back, (base + page - 1) / page * page);
    uintptr_t to = (base + rows * line) / page * page;
    if (to > from) {
        page_memory::give_back(reinterpret_cast<unsigned char*>(from), to - from);
        reader.given_back = to;
    }
    reader.passed_rows = rows;
}

int read_rows(VipsRegion* out, void*, void* a, void*, gboolean*) {
    auto* reader = static_cast<OnceReader*>(a);
    const VipsRect& rect = out->valid;
    std::lock_guard<std::mutex> guard(reader->lock);
    if (rect.top < reader->passed_rows) {
        vips_error("lumora", "%s", "pixels were asked for again after they were given back");
        return -1;
    }
    if (rect.top > reader->passed_rows) give_back(*reader, rect.top);
    size_t pel = VIPS_IMAGE_SIZEOF_PEL(reader->source);
    for (int y = rect.top; y < VIPS_RECT_BOTTOM(&rect); ++y) {
        std::copy_n(VIPS_IMAGE_ADDR(reader->source, rect.left, y), rect.width * pel,
                    VIPS_REGION_ADDR(out, rect.left, y));
    }
    return 0;
}

void end_reader(VipsImage*, void* user) {
    auto* reader = static_cast<OnceReader*>(user);
    g_object_unref(reader->source);
    delete reader;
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
        throw PhotoMemoryFailure();
    }
    g_signal_connect(image, "postclose", G_CALLBACK(end_loan), loan);
    vips_image_init_fields(image, width, height, bands, format, VIPS_CODING_NONE, kind, xres, yres);
    return vips::VImage(image);  // owns the loan from here on
}

namespace {

struct Adopted {
    void (*release)(void*);
    void* owner;
};

void end_adoption(VipsImage*, void* user) {
    auto* adopted = static_cast<Adopted*>(user);
    adopted->release(adopted->owner);
    delete adopted;
}

}  // namespace

vips::VImage adopt(unsigned char* pixels, int width, int height, int bands, VipsBandFormat format,
                   VipsInterpretation kind, void (*release)(void*), void* owner) {
    size_t size = static_cast<size_t>(width) * static_cast<size_t>(height) *
                  static_cast<size_t>(bands) * vips_format_sizeof(format);
    auto* adopted = new Adopted{release, owner};
    VipsImage* image = vips_image_new_from_memory(pixels, size, width, height, bands, format);
    if (!image) {
        end_adoption(nullptr, adopted);
        vips_error_clear();
        throw PhotoMemoryFailure();
    }
    g_signal_connect(image, "postclose", G_CALLBACK(end_adoption), adopted);
    vips_image_init_fields(image, width, height, bands, format, VIPS_CODING_NONE, kind, 1.0, 1.0);
    return vips::VImage(image);
}

vips::VImage read_once(const vips::VImage& block_image) {
    VipsImage* source = block_image.get_image();
    VipsImage* view = vips_image_new();
    if (vips_image_pipelinev(view, VIPS_DEMAND_STYLE_THINSTRIP, source, nullptr) != 0) {
        g_object_unref(view);
        throw Failure("The image could not be prepared for encoding.");
    }
    auto* reader = new OnceReader;
    reader->source = source;
    g_object_ref(source);
    g_signal_connect(view, "postclose", G_CALLBACK(end_reader), reader);
    if (vips_image_generate(view, nullptr, read_rows, nullptr, reader, nullptr) != 0) {
        g_object_unref(view);
        throw Failure("The image could not be prepared for encoding.");
    }
    return vips::VImage(view);
}

namespace detail {

size_t kept_bytes_on_this_thread() {
    return kept_block().capacity;
}

size_t kept_resident_bytes_on_this_thread(size_t within) {
    const KeptBlock& kept = kept_block();
    return page_memory::resident_bytes(kept.data, std::min(within, kept.capacity));
}

}  // namespace detail

}  // namespace lumora::pixel_block

namespace lumora {

void release_kept_photo_memory() {
    pixel_block::KeptBlock& kept = pixel_block::kept_block();
    // Lent to an image that is still alive: that image owns the pixels for now.
    if (kept.lent.exchange(true)) return;
    page_memory::release(kept.data, kept.capacity);
    kept.data = nullptr;
    kept.capacity = 0;
    kept.lent = false;
}

}  // namespace lumora
