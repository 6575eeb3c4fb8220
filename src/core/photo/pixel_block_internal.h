#pragma once

// What tests and benchmarks read about the pixel block this thread keeps.

#include <cstddef>
#include <cstdint>

namespace lumora::pixel_block::detail {

// The size of the block this thread keeps (resident once used).
size_t kept_bytes_on_this_thread();

// How much of that block's first `within` bytes is in memory now (rows given back are not,
// until written again; all of it on the portable heap block).
size_t kept_resident_bytes_on_this_thread(size_t within = SIZE_MAX);

}  // namespace lumora::pixel_block::detail
