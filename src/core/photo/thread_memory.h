#pragma once

namespace lumora {

// Gives back the memory this thread keeps between photos to decode the next one faster (its
// pixel block, as large as the largest photo it decoded). For a thread that is about to wait a
// while: the memory is worth more to the rest of the run than the speed.
void release_kept_photo_memory();

}  // namespace lumora
