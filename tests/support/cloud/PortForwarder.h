#pragma once

// Relays TCP connections from a chosen port on 127.0.0.1 to another loopback
// port: lets the standalone test cloud listen where it is told, in front of its
// HTTP server's ephemeral port.

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace testcloud {

class PortForwarder {
 public:
  // Throws std::runtime_error when the port cannot be bound.
  PortForwarder(unsigned short listenPort, unsigned short targetPort);
  // Closes every relayed connection and joins all threads.
  ~PortForwarder();
  PortForwarder(PortForwarder const&) = delete;
  PortForwarder& operator=(PortForwarder const&) = delete;

  unsigned short port() const { return m_port; }

 private:
  void acceptLoop();
  void relay(int client);

  unsigned short m_targetPort;
  unsigned short m_port = 0;
  int m_listener = -1;
  int m_wake[2] = {-1, -1};  // written on stop: ends every poll
  std::atomic<bool> m_stopping{false};
  std::mutex m_mutex;
  std::vector<std::thread> m_threads;
  std::thread m_acceptor;
};

}  // namespace testcloud
