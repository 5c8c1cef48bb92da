/*
 * Relays TCP connections on the loopback interface from a listening port to a target port. The
 * constructor opens the listener and starts one accepting thread, which gives each client a relay
 * thread of its own that copies bytes both ways until one side ends. All these threads also poll
 * the read end of a shared wake pipe. The destructor writes to that pipe, joins the acceptor and
 * then the relays, and closes the shared descriptors last, when no thread uses them any more.
 */
#include "support/cloud/PortForwarder.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace testcloud {

namespace {

// Reads errno, so it must be called right after the failing call, before anything else can change
// it.
[[noreturn]] void fail(char const* what) {
  throw std::runtime_error(std::string("PortForwarder: ") + what + ": " + std::strerror(errno));
}

sockaddr_in loopback(unsigned short port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

// Copies what is readable on `from` to `to`; false at the end of the stream.
bool pump(int from, int to) {
  char buffer[16384];
  ssize_t const received = ::recv(from, buffer, sizeof buffer, 0);
  // Zero is an orderly close and a negative value an error; both end the relay.
  if (received <= 0) return false;
  for (ssize_t sent = 0; sent < received;) {
    // send may take only part of the buffer, hence the loop. MSG_NOSIGNAL turns a write to a
    // closed peer into an error instead of a SIGPIPE that would end the process.
    ssize_t const n = ::send(to, buffer + sent, static_cast<size_t>(received - sent), MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += n;
  }
  return true;
}

}  // namespace

PortForwarder::PortForwarder(unsigned short listenPort, unsigned short targetPort) : m_targetPort(targetPort) {
  if (::pipe2(m_wake, O_CLOEXEC) != 0) fail("pipe");
  m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_listener < 0) fail("socket");
  int const one = 1;
  ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address = loopback(listenPort);
  if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) fail("bind");
  if (::listen(m_listener, 64) != 0) fail("listen");
  socklen_t length = sizeof address;
  ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
  // Read back from the socket because a listenPort of 0 lets the system choose the port.
  m_port = ntohs(address.sin_port);
  m_acceptor = std::thread([this] { acceptLoop(); });
}

PortForwarder::~PortForwarder() {
  m_stopping = true;
  char const byte = 0;
  // Nobody reads this byte, so the pipe stays readable and a single write wakes every polling
  // thread.
  if (::write(m_wake[1], &byte, 1) < 0) {
    // The pipe cannot be full of more than one byte per stop; nothing to do.
  }
  // The acceptor goes first: once it has ended, no further relay thread can be added to the list
  // taken below.
  m_acceptor.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    threads.swap(m_threads);
  }
  for (std::thread& thread : threads) thread.join();
  ::close(m_listener);
  ::close(m_wake[0]);
  ::close(m_wake[1]);
}

void PortForwarder::acceptLoop() {
  while (!m_stopping) {
    pollfd fds[2] = {{m_listener, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    int const client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_threads.emplace_back([this, client] { relay(client); });
  }
}

void PortForwarder::relay(int client) {
  int const server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = loopback(m_targetPort);
  if (server >= 0 && ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    for (;;) {
      pollfd fds[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
      if (::poll(fds, 3, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[2].revents != 0) break;
      // Any event counts, hang-ups and errors included, since recv in pump then tells whether the
      // stream has ended.
      if (fds[0].revents != 0 && !pump(client, server)) break;
      if (fds[1].revents != 0 && !pump(server, client)) break;
    }
  }
  if (server >= 0) ::close(server);
  ::close(client);
}

}  // namespace testcloud
