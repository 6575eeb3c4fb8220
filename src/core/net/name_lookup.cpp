/*
 * Looks the host up again with getaddrinfo to judge whether the failure may pass; builds without
 * that resolver answer false.
 */
#include "core/net/name_lookup.h"

#if (defined(__unix__) || defined(__APPLE__)) && !defined(LUMORA_PORTABLE_FALLBACKS)
#define LUMORA_POSIX_RESOLVER 1
#include <netdb.h>
#include <sys/socket.h>
#endif

namespace lumora {

#ifdef LUMORA_POSIX_RESOLVER

bool name_lookup_is_temporary(const char* host) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int result = getaddrinfo(host, nullptr, &hints, &found);
    if (found != nullptr) freeaddrinfo(found);
    // Success counts too: the earlier failure has passed by now.
    return result == 0 || result == EAI_AGAIN;
}

#else

bool name_lookup_is_temporary(const char*) {
    return false;
}

#endif

}  // namespace lumora
