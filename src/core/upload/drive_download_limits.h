#pragma once

#include <cstdint>

namespace lumora {

// How far the downloads of an import may go.
struct DownloadLimits {
    int workers = 4;  // downloads at once, at most
    // Bytes of originals on this computer (landed and not let go, or under way), at most; the
    // photo the run needs next goes even when it alone is larger.
    std::uint64_t ahead_bytes = std::uint64_t{256} << 20;
    // A further download starts only while those under way have at most this many bytes still
    // to come, so that photos land one after the other in the order the uploads take them...
    std::uint64_t stream_window = std::uint64_t{2} << 20;
    // ... unless those under way have more than this to come (a large original) while the
    // uploads are running out of landed photos: then the photos after it come beside it and
    // keep the uploads busy. (They run out when no more photos have landed and wait to be sent,
    // or are being sent, than there are sending connections.)
    std::uint64_t large_under_way = std::uint64_t{8} << 20;
};

}  // namespace lumora
