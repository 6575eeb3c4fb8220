#pragma once

namespace lumora::net_detail {

// Bytes a connection may hold in the computer's send buffer beyond what the network has taken.
// Without a bound the system takes a whole photo at once on a slow link, and the bytes counted as
// sent would race ahead of the network and then stand still until the answer.
constexpr int UNSENT_BYTES_LIMIT = 16 * 1024;

// Bounds the not-yet-sent bytes of the socket `socket` to UNSENT_BYTES_LIMIT where the system
// can (Linux: TCP_NOTSENT_LOWAT); elsewhere it does nothing. A failure changes nothing either:
// the connection works as it would without the bound.
void limit_unsent_bytes(long long socket);

}  // namespace lumora::net_detail
