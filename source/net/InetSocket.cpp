/*
 * Wraps a TCP client socket with optional time limits. connect resolves the host and tries its
 * addresses in turn, giving each further one a new descriptor; send and recv refuse to work until
 * it has succeeded. A positive timeout set before connect limits the attempts, which then run in
 * nonblocking mode, and later applies to blocking sends and receives as socket options. The
 * descriptor belongs to the object and is closed when replaced or on destruction.
 */
#include "net/InetSocket.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "lang/Exception.h"
#include "lang/Printf.h"
#include "lang/System.h"

namespace net {

namespace {

// Takes the error as an argument, so errno is read before the formatting calls can change it.
[[noreturn]] void throwErrno(char const* pattern, int error) {
  throw lang::Exception(lang::Format(pattern, error, std::strerror(error)));
}

// Waits for `events` on the descriptor for at most `milliseconds` (negative:
// without limit), resuming after signals with the time that is left.
int waitFor(int fd, short events, int milliseconds) {
  // Used only when the limit is not negative. If a signal interrupts a 500 ms wait after 200 ms,
  // the next poll gets 300 ms; with nothing left it gets 0 and still notices a ready descriptor.
  int64_t deadline = lang::System::currentTimeMillis() + milliseconds;
  for (;;) {
    pollfd entry{fd, events, 0};
    int result = ::poll(&entry, 1, milliseconds);
    if (result >= 0 || errno != EINTR) return result;
    if (milliseconds >= 0) {
      int64_t left = deadline - lang::System::currentTimeMillis();
      milliseconds = left > 0 ? static_cast<int>(left) : 0;
    }
  }
}

}  // namespace

InetSocket::InetSocket() : m_socket(-1), m_connected(false), m_timeout(0) { initialize(); }

InetSocket::~InetSocket() {
  if (m_socket >= 0) ::close(m_socket);
}

void InetSocket::initialize() {
  // Linux has no per-socket SIGPIPE switch: every send passes MSG_NOSIGNAL instead.
  m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
}

void InetSocket::setNonblockingMode(bool on) {
  // The present flags are read first so that only O_NONBLOCK changes.
  int flags = ::fcntl(m_socket, F_GETFL, 0);
  if (flags < 0) flags = 0;
  flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  if (::fcntl(m_socket, F_SETFL, flags) == -1) {
    throw lang::Exception(lang::Format("Failed to set the socket into {0}blocking mode", on ? "non" : ""));
  }
}

int InetSocket::setTimeout(int milliseconds) {
  m_timeout = milliseconds;
  timeval tv{};
  // 2500 ms becomes 2 s and 500000 microseconds. Zero in both fields means no limit to the socket
  // options.
  tv.tv_sec = milliseconds / 1000;
  tv.tv_usec = (milliseconds % 1000) * 1000;
  ::setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return ::setsockopt(m_socket, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// A descriptor whose connect failed is in no state to try again: each further
// address, and the object after a failed connect, gets a new one with the same
// settings.
void InetSocket::replaceDescriptor(bool timed) {
  if (m_socket >= 0) ::close(m_socket);
  initialize();
  if (m_timeout > 0) setTimeout(m_timeout);
  if (timed) setNonblockingMode(true);
}

// In nonblocking mode a connect normally returns EINPROGRESS and goes on in the background; the
// poll then bounds the wait. A time-out and a poll error both count as a failed attempt.
bool InetSocket::attemptConnect(void const* address, unsigned int length, bool timed) {
  if (::connect(m_socket, static_cast<sockaddr const*>(address), length) == 0) return true;
  if (!timed || errno != EINPROGRESS) return false;
  if (waitFor(m_socket, POLLOUT, m_timeout) <= 0) return false;
  // Writable also means "failed": the outcome is in the pending socket error.
  int error = 0;
  socklen_t size = sizeof error;
  return ::getsockopt(m_socket, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

void InetSocket::connect(std::string const& host, unsigned short port) {
  bool timed = m_timeout > 0;
  if (timed) setNonblockingMode(true);

  char portText[16];
  // getaddrinfo takes the port as text; at most five digits are needed.
  lang::snprintf(portText, sizeof portText, "%d", static_cast<int>(port));
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* addresses = nullptr;
  if (::getaddrinfo(host.c_str(), portText, &hints, &addresses) != 0) {
    throw lang::Exception(lang::Format("Failed to resolve address for {0}", host));
  }

  bool connected = false;
  for (addrinfo* address = addresses; address && !connected; address = address->ai_next) {
    // The first address uses the descriptor the object already has. The time limit holds for each
    // address, so three silent ones at 2000 ms can take about 6 s.
    if (address != addresses) replaceDescriptor(timed);
    connected = attemptConnect(address->ai_addr, address->ai_addrlen, timed);
  }
  ::freeaddrinfo(addresses);

  if (!connected) {
    replaceDescriptor(false);
    throw lang::Exception(lang::Format("Could not connect to host {0}", host));
  }
  // Blocking mode returns once connected, and the socket options limit later transfers. Without a
  // timeout of its own the socket gets 10 s here, which setTimeout also stores in m_timeout.
  if (timed) {
    setNonblockingMode(false);
  } else {
    setTimeout(10000);
  }
  m_connected = true;
}

SocketTimeoutException::~SocketTimeoutException() = default;

// May send fewer bytes than asked, so the caller must go by the result and send the rest. A
// negative length counts as zero.
int InetSocket::send(char const* data, int length) {
  if (!m_connected) throw lang::Exception(lang::Format("Trying to send to unconnected socket"));
  ssize_t sent = ::send(m_socket, data, length > 0 ? static_cast<size_t>(length) : 0, MSG_NOSIGNAL);
  // On a blocking socket these codes mean that the send timeout ran out, which callers can tell
  // apart by the exception type.
  if (sent == -1 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    int const error = errno;
    throw SocketTimeoutException(lang::Format("Send failed, error: {0} ({1})", error, std::strerror(error)));
  }
  if (sent == -1) throwErrno("Send failed, error: {0} ({1})", errno);
  return static_cast<int>(sent);
}

// A result of 0 for a positive size means the peer has closed its side.
int InetSocket::recv(char* buffer, int size) {
  if (!m_connected) throw lang::Exception(lang::Format("Trying to recv from unconnected socket"));
  ssize_t received = ::recv(m_socket, buffer, size > 0 ? static_cast<size_t>(size) : 0, 0);
  if (received == -1) throwErrno("Receive failed, error: {0} ({1})", errno);
  return static_cast<int>(received);
}

// Passes incoming data to onData on the calling thread until `stop` is set or the connection ends.
// The timeout is how often `stop` is looked at while nothing arrives; a negative one waits for the
// socket without limit. Handlers must go by the length, since bytes of an earlier, longer read may
// follow the new data.
void InetSocket::recv(int bufferSize, int timeoutMilliseconds, lang::atomic<bool> const& stop,
                      std::function<void(char const*, int)> const& onData) {
  if (!m_connected) throw lang::Exception(lang::Format("Trying to recv from unconnected socket"));
  if (!onData) throw lang::Exception(lang::Format("Missing data received handler"));
  size_t capacity = bufferSize > 0 ? static_cast<size_t>(bufferSize) : 0;
  std::vector<char> buffer(capacity + 1, 0);
  bool full = false;
  for (;;) {
    if (stop.load()) return;
    ssize_t received = -1;
    // After a read that filled the buffer more is likely waiting: try it first.
    if (full) received = ::recv(m_socket, buffer.data(), capacity, MSG_DONTWAIT);
    if (received < 0) {
      // After a full read these codes only mean that nothing more is waiting, so the loop goes on
      // to poll; other errors end it.
      if (full && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return;
      int ready = waitFor(m_socket, POLLIN, timeoutMilliseconds);
      if (ready < 0) throwErrno("Select failed, error: {0} ({1})", errno);
      if (stop.load()) return;
      if (ready == 0) {
        // Sends the next round straight to the poll, without another nonblocking try.
        full = false;
        continue;
      }
      received = ::recv(m_socket, buffer.data(), capacity, 0);
    }
    if (received < 1) return;  // the peer closed, or the connection failed
    full = static_cast<size_t>(received) == capacity;
    onData(buffer.data(), static_cast<int>(received));
  }
}

// Ends traffic both ways but keeps the descriptor open, so a thread blocked in recv wakes and sees
// the end of the stream while its descriptor number stays valid.
void InetSocket::shutdown() {
  if (m_connected) ::shutdown(m_socket, SHUT_RDWR);
}

}  // namespace net
