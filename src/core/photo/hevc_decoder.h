#pragma once

// libheif's HEVC pictures decoded by libde265 on the calling thread. Internal to src/core/photo.
//
// libheif's own libde265 plugin gives each picture's decoder a worker thread; when the system
// refuses that thread (no room left for its stack), libde265 waits for it for good and the
// photo's worker hangs. This plugin feeds the same decoder without worker threads: the same
// pictures, decoded where libheif asks for them. The callers already decode photos in parallel.

namespace lumora::photo_codec {

// Makes libheif prefer this decoder for HEVC from now on (once per process; thread-safe).
void use_hevc_decoder_without_threads();

}  // namespace lumora::photo_codec
