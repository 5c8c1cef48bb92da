/*
 * Asks the Linux kernel directly and keeps no state of its own, so a byte count can be polled
 * repeatedly without consuming data.
 */
#include "source/net/SocketActivity.h"

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>

namespace net {

int64_t tcpBytesReceived(int socket) {
  if (socket < 0) return -1;
  tcp_info info{};
  socklen_t length = sizeof info;
  // The kernel overwrites `length` with the size it filled in, which the next check relies on.
  if (getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return -1;
  // An older kernel fills a shorter structure.
  if (length < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received) return -1;
  return static_cast<int64_t>(info.tcpi_bytes_received);
}

int closeSocket(int socket) { return ::close(socket); }

}  // namespace net
