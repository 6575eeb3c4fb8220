/*
 * Caps the unsent data the kernel holds for a socket, in Linux builds whose headers define the
 * option; in others the body is empty.
 */
#include "core/net/unsent_limit.h"

#if defined(__linux__)
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace lumora::net_detail {

void limit_unsent_bytes([[maybe_unused]] long long socket) {
#if defined(__linux__) && defined(TCP_NOTSENT_LOWAT)
    const int limit = UNSENT_BYTES_LIMIT;
    setsockopt(static_cast<int>(socket), IPPROTO_TCP, TCP_NOTSENT_LOWAT, &limit, sizeof limit);
#endif
}

}  // namespace lumora::net_detail
