#pragma once

#include <functional>
#include <string>

#include "lang/Atomic.h"
#include "lang/Exception.h"
#include "lang/Object.h"

namespace net {

// Thrown by send when the send time-out ran out before the system took a byte;
// the connection itself may still be fine.
class SocketTimeoutException : public lang::Exception {
 public:
  explicit SocketTimeoutException(lang::Format const& message) : lang::Exception(message) {}
  ~SocketTimeoutException() override;
};

// Blocking IPv4 TCP client socket. Failures throw lang::Exception.
//
// One thread may run the receive loop while another sends on the same object;
// connect, setTimeout and destruction happen while no loop runs. A peer that
// closed never raises SIGPIPE: sending then fails with an exception.
class InetSocket : public lang::Object {
 public:
  // Opens an unconnected socket.
  InetSocket();
  ~InetSocket() override;
  InetSocket(InetSocket const&) = delete;
  InetSocket& operator=(InetSocket const&) = delete;

  // Opens a fresh descriptor (the object's previous one is left to the caller).
  void initialize();
  void setNonblockingMode(bool on);
  // Resolves `host` and connects to the first of its addresses that answers.
  // With a timeout set (setTimeout above 0) each attempt is limited to it;
  // without one, the connect blocks and the socket then gets 10-second send and
  // receive timeouts. Throws "Failed to resolve address for {0}" or
  // "Could not connect to host {0}"; a failed connect leaves a fresh, unconnected
  // descriptor.
  void connect(std::string const& host, unsigned short port);
  // Connect time limit, and send and receive timeouts, in milliseconds; returns
  // the result of setting the send timeout (0 on success).
  int setTimeout(int milliseconds);
  // One send; returns the bytes the system took, possibly fewer than `length`.
  // Throws SocketTimeoutException when the send time-out ran out first.
  int send(char const* data, int length);
  // One receive; returns the bytes received, 0 when the peer closed.
  int recv(char* buffer, int size);
  // Receive loop: waits at most `timeoutMilliseconds` per pass for data, hands
  // each chunk (at most `bufferSize` bytes, valid during the call only) to
  // `onData` on the calling thread, and returns once `stop` is raised (noticed
  // within one pass), the peer closes, or a receive fails.
  void recv(int bufferSize, int timeoutMilliseconds, lang::atomic<bool> const& stop,
            std::function<void(char const*, int)> const& onData);
  // Ends both directions of a connected socket at once: a send or a receive
  // loop blocked on it in another thread returns. Safe from any thread while
  // the object lives; the descriptor stays open until destruction.
  void shutdown();

 private:
  bool attemptConnect(void const* address, unsigned int length, bool timed);
  void replaceDescriptor(bool timed);

  int m_socket;
  bool m_connected;
  int m_timeout;
};

}  // namespace net
