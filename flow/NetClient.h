#pragma once

// SDK-internal: games do not include this header.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vnt/BuildSettings.h"

namespace vnt {
namespace flow {

// The TCP client under a relay connection: connects with a time limit, then
// moves raw bytes on two threads of its own (lang::workers, the client's
// implementation as their group) until the connection ends. It knows nothing of
// frames: blocks given to send go out whole and in order, received bytes reach
// the data listener in chunks of at most 1024 bytes, cut wherever they arrive.
// Received bytes count as held until the owner releases them: once the receive
// limit is held, the receive thread reads nothing more (the socket's buffers
// fill and TCP holds the peer back) until releases bring it below the limit.
//
// Threads: connect blocks its caller (a worker) for the whole attempt and reports
// CONNECTED there; the data listener runs on the receive thread; a connection the
// server or the network ends is torn down on the host's thread, inside
// vnt::Application::update, with DISCONNECTING and DISCONNECTED reported there.
// disconnect and the destructor tear down silently and join both threads, so
// neither may run on those threads, nor inside a listener (a teardown reports
// while it holds the client). Construction and
// destruction belong to the host's thread (they add and remove an event
// listener), unless stopListening ran there first.
class NetClient {
 public:
  enum ConnectionState { NOT_CONNECTED = 0, CONNECTED = 1, DISCONNECTING = 2, DISCONNECTED = 3 };

  struct ConnectionResponse {
    std::string message;  // always empty: failures are logged
    int32_t result;       // 1 connected, 2 refused or failed
    ConnectionResponse() : result(2) {}
  };

  using StateListener = std::function<void(ConnectionState)>;
  using DataListener = std::function<void(std::vector<unsigned char> const&)>;

  explicit NetClient(size_t receiveLimit = VNT_FLOW_RECEIVE_LIMIT_BYTES);
  virtual ~NetClient();
  NetClient(NetClient const&) = delete;
  NetClient& operator=(NetClient const&) = delete;

  // Connects within `timeoutMillis` (also the socket's send and receive time-out),
  // starts both threads and reports CONNECTED on this thread. Refused (2) while
  // connected or without a data listener; a failed attempt leaves the state as
  // it was and tells no listener. The listeners replace those of earlier calls.
  virtual ConnectionResponse connect(std::string const& host, uint16_t port, int64_t timeoutMillis,
                                     StateListener const& onState, DataListener const& onData);
  // Queues a copy of the block and returns at once, in any state. Blocks queued
  // while no connection is up go out first, in order, after the next connect.
  virtual void send(std::vector<unsigned char> const& block);
  // Any thread.
  virtual ConnectionState getConnectionState() const;
  // Ends a CONNECTED connection without telling the state listener; waits for a
  // teardown already under way on another thread. Does nothing in other states.
  virtual void disconnect();

  // The owner is done with `bytes` of what the data listener got from the
  // current connection. Any thread, the data listener included. Each connect
  // starts with nothing held.
  void releaseReceived(size_t bytes);
  // Received bytes not yet released. Any thread.
  size_t heldReceived() const;

  // Host's thread: drops the client's listener for the receive thread's
  // disconnect request. Afterwards a connection the server ends stays CONNECTED
  // until disconnect or destruction, which may then run on any thread.
  void stopListening();

  class Impl;

 private:
  Impl* m_impl;
};

// The bytes as text, two upper-case hexadecimal digits and a blank per byte.
std::string byte_2_str(unsigned char const* bytes, int count);

}  // namespace flow
}  // namespace vnt
