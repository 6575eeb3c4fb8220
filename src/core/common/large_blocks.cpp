#include "core/common/large_blocks.h"

#include <cstdlib>  // defines __GLIBC__ on glibc
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace lumora {

void hand_large_blocks_back() {
#if defined(__GLIBC__)
    // A fixed threshold also stops glibc from raising it.
    constexpr int LARGE_BLOCK = 1 << 20;
    mallopt(M_MMAP_THRESHOLD, LARGE_BLOCK);
#endif
}

}  // namespace lumora
