// The bound on a connection's bytes not yet taken by the network, on a real socket.

#include <gtest/gtest.h>

#include "core/net/unsent_limit.h"

#if defined(__linux__)
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace lumora::net_detail {
namespace {

#if defined(__linux__) && defined(TCP_NOTSENT_LOWAT)
TEST(UnsentLimit, BoundsATcpSocketsUnsentBytes) {
    const int socket_fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(socket_fd, 0);
    limit_unsent_bytes(socket_fd);
    int limit = 0;
    socklen_t size = sizeof limit;
    ASSERT_EQ(getsockopt(socket_fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &limit, &size), 0);
    EXPECT_EQ(limit, UNSENT_BYTES_LIMIT);
    close(socket_fd);
}
#endif

}  // namespace
}  // namespace lumora::net_detail
