#pragma once

namespace lumora {

// Has blocks of 1 MiB and more (a photo's bytes, its encodings) mapped apart and handed back to
// the system as soon as they are freed. glibc otherwise raises that threshold to the largest
// block freed so far (up to 32 MiB), so that after one large photo every later photo's bytes are
// carved from a thread's heap, where freed memory stays with the process: an upload run held
// about half again as much memory as it used. Elsewhere the allocator hands large blocks back
// by itself, and this does nothing. Called once at start-up.
void hand_large_blocks_back();

}  // namespace lumora
