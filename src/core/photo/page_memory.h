#pragma once

// Whole-page memory for decoded pixels. Internal to src/core/photo.
//
// On Linux the memory is mapped directly, so a block grows in place and rows already read can
// be given back to the system. Elsewhere, and in builds that force the portable fallbacks, it
// is an ordinary heap block that never gives anything back early.

#include <cstddef>

namespace lumora::page_memory {

// Whether give_back really returns memory to the system (false on the heap fallback).
bool gives_back_pages();

// The system's page size (what give_back works in).
std::size_t page_size();

// A block of `size` bytes (asking for large pages where the system offers them), or nullptr
// when there is not enough memory.
unsigned char* allocate(std::size_t size);

void release(unsigned char* block, std::size_t size);

// The block grown to `size` bytes, keeping the pages already in memory where the system can;
// nullptr when it cannot (the old block is then still valid).
unsigned char* grow(unsigned char* block, std::size_t old_size, std::size_t size);

// Returns [from, from + length), whole pages the caller has aligned, to the system; their
// content is gone.
void give_back(unsigned char* from, std::size_t length);

// How many of the block's first `length` bytes are in memory now (all of them on the heap).
std::size_t resident_bytes(const unsigned char* block, std::size_t length);

}  // namespace lumora::page_memory
