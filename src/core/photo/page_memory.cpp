/*
 * Supplies pixel blocks from anonymous mappings on Linux and from the C heap elsewhere, chosen at
 * compile time. No block records its own size, so the caller passes the current size to grow and
 * release. After a successful grow only the returned pointer is valid; after nullptr the old block
 * still belongs to the caller.
 */
#include "core/photo/page_memory.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#if defined(__linux__) && !defined(LUMORA_PORTABLE_FALLBACKS)
#define LUMORA_MAPPED_PAGES 1
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace lumora::page_memory {

#ifdef LUMORA_MAPPED_PAGES

namespace {
// Asks for large pages where the system offers them; a hint, so failure changes nothing.
void prefer_large_pages(unsigned char* block, std::size_t size) {
#ifdef MADV_HUGEPAGE
    if (block) madvise(block, size, MADV_HUGEPAGE);
#endif
}
}  // namespace

std::size_t page_size() {
    return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

bool gives_back_pages() {
    return true;
}

unsigned char* allocate(std::size_t size) {
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure as MAP_FAILED, not null, so it is translated for callers that test for
    // nullptr.
    if (memory == MAP_FAILED) return nullptr;
    auto* block = static_cast<unsigned char*>(memory);
    prefer_large_pages(block, size);
    return block;
}

void release(unsigned char* block, std::size_t size) {
    if (block) munmap(block, size);
}

unsigned char* grow(unsigned char* block, std::size_t old_size, std::size_t size) {
    void* grown = mremap(block, old_size, size, MREMAP_MAYMOVE);
    if (grown == MAP_FAILED) return nullptr;
    auto* moved = static_cast<unsigned char*>(grown);
    prefer_large_pages(moved, size);
    return moved;
}

void give_back(unsigned char* from, std::size_t length) {
    // The range stays mapped and reads as zeros afterwards, so release must still be given the
    // block's full size.
    if (length > 0) madvise(from, length, MADV_DONTNEED);
}

std::size_t resident_bytes(const unsigned char* block, std::size_t length) {
    if (!block || length == 0) return 0;
    const std::size_t page = page_size();
    // One entry per page, rounded up: with 4096-byte pages, a length of 10000 needs 3 entries.
    std::vector<unsigned char> resident((length + page - 1) / page);
    if (mincore(const_cast<unsigned char*>(block), length, resident.data()) != 0) return length;
    std::size_t pages = 0;
    for (unsigned char flags : resident) pages += flags & 1;
    // The last page may lie only partly within length: 3 resident pages make 12288 bytes, capped
    // here to 10000.
    return std::min(length, pages * page);
}

#else

bool gives_back_pages() {
    return false;
}

std::size_t page_size() {
    return 4096;  // only the size of the steps in which rows are passed
}

unsigned char* allocate(std::size_t size) {
    return static_cast<unsigned char*>(std::malloc(size));
}

void release(unsigned char* block, std::size_t) {
    std::free(block);
}

unsigned char* grow(unsigned char*, std::size_t, std::size_t) {
    return nullptr;  // the caller makes a new block; the old content is not needed
}

void give_back(unsigned char*, std::size_t) {}

std::size_t resident_bytes(const unsigned char* block, std::size_t length) {
    return block ? length : 0;
}

#endif

}  // namespace lumora::page_memory
