#pragma once

// SDK-internal: games do not include this header.

#include <cstdint>

namespace net {

// Bytes the connected TCP socket `socket` has received so far, counted by the
// system as they arrive (before anyone reads them); -1 where it does not tell.
int64_t tcpBytesReceived(int socket);

// Closes `socket`: 0, or -1 with errno set.
int closeSocket(int socket);

}  // namespace net
