/*
 * Runs loopback servers on real sockets: one accept thread takes connections, and each gets a
 * thread that does the optional TLS handshake, calls the handler and closes the socket. The
 * reading methods share a buffer per connection. One mutex guards the connection list, the count,
 * the stop flag and the closing of connection sockets; one condition variable announces new
 * connections and the stop. Stopping sets the flag, shuts the sockets down to wake blocked calls,
 * then joins the accept thread before the handlers.
 */
#include "support/TcpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <list>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "support/TestCertificates.h"

namespace testsupport {

namespace {

// Server threads write to peers that may have gone; the signal would end the
// whole test program. Blocking it per thread keeps the process-wide disposition
// untouched, so tests can still check that the code under test avoids SIGPIPE.
void blockSigpipeOnThisThread() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

[[noreturn]] void fail(char const* what) {
  throw std::runtime_error(std::string("testsupport: ") + what + ": " + std::strerror(errno));
}

// Binds a TCP socket to 127.0.0.1 on an ephemeral port; returns it and the port.
int bindLoopback(unsigned short& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) fail("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose; getsockname() below reports the number it took.
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    fail("bind");
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

// The caller owns the result. The key is loaded after the certificate, so OpenSSL can check that
// the two match.
SSL_CTX* makeServerContext() {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx) throw std::runtime_error("testsupport: SSL_CTX_new failed");
  if (SSL_CTX_use_certificate_chain_file(ctx, serverCertificateFile().c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, serverKeyFile().c_str(), SSL_FILETYPE_PEM) != 1) {
    SSL_CTX_free(ctx);
    throw std::runtime_error("testsupport: cannot load " + serverCertificateFile() + " / " + serverKeyFile());
  }
  return ctx;
}

}  // namespace

// ---------------------------------------------------------------------------

class Connection::Impl {
 public:
  Impl(TcpServer::Impl* server, int fd) : m_server(server), m_fd(fd) {}

  int rawRead(char* buffer, int size);
  bool fill();

  TcpServer::Impl* m_server;
  int m_fd;  // guarded by the server's mutex when closed
  SSL* m_ssl = nullptr;
  // Set by reset(), so that serve() sends no TLS closing alert.
  bool m_reset = false;
  int m_number = 0;
  // Received bytes; those from m_pos on are still unread, so m_pos never exceeds m_in.size().
  std::string m_in;
  size_t m_pos = 0;
  std::thread m_thread;
  bool m_done = false;  // guarded by the server's mutex
};

class TcpServer::Impl {
 public:
  Impl(Handler handler, Transport transport) : m_handler(std::move(handler)), m_transport(transport) {}

  void acceptLoop();
  void serve(Connection::Impl* connection);
  void closeSocket(Connection::Impl* connection);

  Handler m_handler;
  Transport m_transport;
  SSL_CTX* m_ctx = nullptr;
  int m_listener = -1;
  unsigned short m_port = 0;
  std::thread m_acceptThread;

  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  bool m_stopping = false;
  bool m_stopped = false;
  int m_count = 0;
  // Handler threads hold raw pointers to these entries, so an entry may go only after its thread
  // was joined.
  std::list<std::unique_ptr<Connection::Impl>> m_connections;
};

// Gives 0 for end of stream and for errors alike, so callers have one case to handle. A recv()
// interrupted by a signal is retried.
int Connection::Impl::rawRead(char* buffer, int size) {
  if (m_fd < 0 || size <= 0) return 0;
  if (m_ssl) {
    int n = SSL_read(m_ssl, buffer, size);
    return n > 0 ? n : 0;
  }
  for (;;) {
    ssize_t n = ::recv(m_fd, buffer, static_cast<size_t>(size), 0);
    if (n < 0 && errno == EINTR) continue;
    return n > 0 ? static_cast<int>(n) : 0;
  }
}

bool Connection::Impl::fill() {
  // The buffer is dropped only once fully consumed; otherwise new bytes go behind the unread ones.
  if (m_pos > 0 && m_pos == m_in.size()) {
    m_in.clear();
    m_pos = 0;
  }
  char chunk[16384];
  int n = rawRead(chunk, sizeof chunk);
  if (n <= 0) return false;
  m_in.append(chunk, static_cast<size_t>(n));
  return true;
}

int Connection::read(char* buffer, int size) {
  Impl& c = *m_impl;
  // Bytes left by readLine() or readExactly() must go first to keep the stream in order. With 5
  // unread bytes and a size of 100 this returns 5 without touching the socket.
  if (c.m_pos < c.m_in.size()) {
    size_t n = std::min(static_cast<size_t>(size), c.m_in.size() - c.m_pos);
    std::memcpy(buffer, c.m_in.data() + c.m_pos, n);
    c.m_pos += n;
    return static_cast<int>(n);
  }
  return c.rawRead(buffer, size);
}

// Searches the unread bytes and fetches more until a line end turns up. With "GET\nHost" buffered
// and m_pos at 0, it appends 4 bytes, moves m_pos to 4 and leaves "Host" for the next read. On
// failure `line` is unchanged and the bytes stay buffered.
bool Connection::readLine(std::string& line, size_t maxBytes) {
  Impl& c = *m_impl;
  for (;;) {
    size_t end = c.m_in.find('\n', c.m_pos);
    if (end != std::string::npos) {
      line.append(c.m_in, c.m_pos, end + 1 - c.m_pos);
      c.m_pos = end + 1;
      return true;
    }
    if (c.m_in.size() - c.m_pos > maxBytes || !c.fill()) return false;
  }
}

// With 20 bytes buffered and m_pos at 5, a size of 8 is served without a read and m_pos becomes
// 13. `out` changes only on success.
bool Connection::readExactly(std::string& out, size_t size) {
  Impl& c = *m_impl;
  while (c.m_in.size() - c.m_pos < size) {
    if (!c.fill()) return false;
  }
  out.append(c.m_in, c.m_pos, size);
  c.m_pos += size;
  return true;
}

std::string Connection::readToEnd() {
  Impl& c = *m_impl;
  while (c.fill()) {
  }
  std::string rest = c.m_in.substr(c.m_pos);
  c.m_pos = c.m_in.size();
  return rest;
}

bool Connection::write(std::string const& data) {
  Impl& c = *m_impl;
  size_t done = 0;
  while (done < data.size()) {
    if (c.m_fd < 0) return false;
    if (c.m_ssl) {
      int n = SSL_write(c.m_ssl, data.data() + done, static_cast<int>(data.size() - done));
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    } else {
      // The flag matters because write() may run on a thread that did not block SIGPIPE, as when a
      // test sends through TestRelay. A send may take only part of the data, so the loop goes on
      // from `done`.
      ssize_t n = ::send(c.m_fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
  }
  return true;
}

void Connection::shutdownWrite() {
  Impl& c = *m_impl;
  if (c.m_fd < 0) return;
  // The TLS closing alert must go first, since nothing can be sent after the shutdown below.
  if (c.m_ssl) SSL_shutdown(c.m_ssl);
  ::shutdown(c.m_fd, SHUT_WR);
}

void Connection::reset() {
  Impl& c = *m_impl;
  if (c.m_fd < 0) return;
  // Lingering for 0 seconds makes close() discard unsent data and send a reset.
  linger hard{1, 0};
  ::setsockopt(c.m_fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  c.m_reset = true;
  c.m_server->closeSocket(&c);
}

bool Connection::pause(std::chrono::milliseconds duration) {
  TcpServer::Impl& s = *m_impl->m_server;
  std::unique_lock<std::mutex> lock(s.m_mutex);
  // wait_for() returns the predicate, true when stopping, hence the negation. New connections
  // notify this condition too; the predicate then resumes the wait.
  return !s.m_changed.wait_for(lock, duration, [&] { return s.m_stopping; });
}

void Connection::stall() {
  TcpServer::Impl& s = *m_impl->m_server;
  std::unique_lock<std::mutex> lock(s.m_mutex);
  s.m_changed.wait(lock, [&] { return s.m_stopping; });
}

bool Connection::stopping() const {
  TcpServer::Impl& s = *m_impl->m_server;
  std::lock_guard<std::mutex> lock(s.m_mutex);
  return s.m_stopping;
}

void Connection::interrupt() {
  TcpServer::Impl& s = *m_impl->m_server;
  std::lock_guard<std::mutex> lock(s.m_mutex);
  if (m_impl->m_fd >= 0) ::shutdown(m_impl->m_fd, SHUT_RD);
}

int Connection::number() const { return m_impl->m_number; }

// ---------------------------------------------------------------------------

void TcpServer::Impl::closeSocket(Connection::Impl* connection) {
  // Closing and setting -1 are one step under the mutex, so stop() and interrupt() cannot hit a
  // descriptor number that was reused meanwhile. A second call does nothing, which lets serve()
  // call this after a reset().
  std::lock_guard<std::mutex> lock(m_mutex);
  if (connection->m_fd >= 0) {
    ::close(connection->m_fd);
    connection->m_fd = -1;
  }
}

void TcpServer::Impl::acceptLoop() {
  blockSigpipeOnThisThread();
  for (;;) {
    int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    // Testing the flag under the mutex leaves no gap: a connection accepted around a stop is
    // either closed here or already in the list that stop() shuts down.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stopping) {
      if (fd >= 0) ::close(fd);
      return;
    }
    if (fd < 0) continue;  // a connection that died in the queue; stop() ends the loop
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Join the handlers that ended, so long runs do not pile up threads.
    for (auto it = m_connections.begin(); it != m_connections.end();) {
      // m_done is set in the thread's last locked section, so this join cannot wait for a thread
      // that still needs the mutex held here.
      if ((*it)->m_done) {
        (*it)->m_thread.join();
        it = m_connections.erase(it);
      } else {
        ++it;
      }
    }
    m_connections.push_back(std::make_unique<Connection::Impl>(this, fd));
    Connection::Impl* connection = m_connections.back().get();
    connection->m_thread = std::thread([this, connection] { serve(connection); });
  }
}

void TcpServer::Impl::serve(Connection::Impl* connection) {
  blockSigpipeOnThisThread();
  bool ready = true;
  if (m_ctx) {
    connection->m_ssl = SSL_new(m_ctx);
    ready = connection->m_ssl && SSL_set_fd(connection->m_ssl, connection->m_fd) == 1 &&
            SSL_accept(connection->m_ssl) == 1;
    if (!ready) ERR_clear_error();
  }
  if (ready) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      // Counted after the handshake, so a failed one leaves no gap: if the second of three TLS
      // clients refuses the certificate, the others get 1 and 2.
      connection->m_number = ++m_count;
    }
    m_changed.notify_all();
    Connection facade(connection);
    // An exception leaving the thread function would terminate the whole test program.
    try {
      m_handler(facade);
    } catch (std::exception const& e) {
      std::fprintf(stderr, "testsupport: connection handler threw: %s\n", e.what());
    }
  }
  if (connection->m_ssl) {
    if (ready && !connection->m_reset && connection->m_fd >= 0) SSL_shutdown(connection->m_ssl);
    // SSL_free() leaves the descriptor open, as SSL_set_fd() does not hand over its ownership;
    // closeSocket() below closes it.
    SSL_free(connection->m_ssl);
    connection->m_ssl = nullptr;
    ERR_clear_error();
  }
  closeSocket(connection);
  std::lock_guard<std::mutex> lock(m_mutex);
  connection->m_done = true;
}

TcpServer::TcpServer(Handler handler, Transport transport)
    : m_impl(std::make_unique<Impl>(std::move(handler), transport)) {
  if (transport == Transport::Tls) m_impl->m_ctx = makeServerContext();
  m_impl->m_listener = bindLoopback(m_impl->m_port);
  if (::listen(m_impl->m_listener, 64) != 0) fail("listen");
  Impl* impl = m_impl.get();
  // The thread starts last because it and the handlers read the context and the listener without
  // the mutex.
  m_impl->m_acceptThread = std::thread([impl] { impl->acceptLoop(); });
}

TcpServer::~TcpServer() {
  stop();
  // Only after stop(), as handler threads use the context until they are joined.
  if (m_impl->m_ctx) SSL_CTX_free(m_impl->m_ctx);
}

unsigned short TcpServer::port() const { return m_impl->m_port; }

int TcpServer::connectionCount() const {
  std::lock_guard<std::mutex> lock(m_impl->m_mutex);
  return m_impl->m_count;
}

bool TcpServer::waitForConnections(int count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(m_impl->m_mutex);
  return m_impl->m_changed.wait_for(lock, timeout, [&] { return m_impl->m_count >= count; });
}

// Must not be called from a handler, whose own thread it would have to join.
void TcpServer::stop() {
  Impl& s = *m_impl;
  {
    std::lock_guard<std::mutex> lock(s.m_mutex);
    if (s.m_stopped) return;
    s.m_stopping = true;
    for (auto& c : s.m_connections) {
      if (c->m_fd >= 0) ::shutdown(c->m_fd, SHUT_RDWR);
    }
  }
  s.m_changed.notify_all();
  ::shutdown(s.m_listener, SHUT_RDWR);  // wakes accept()
  // The accept thread goes first: once it ended, the list no longer changes and can be walked
  // without the mutex. Holding the mutex during the joins would deadlock, since serve() takes it
  // to close its socket and set m_done.
  s.m_acceptThread.join();
  ::close(s.m_listener);
  for (auto& c : s.m_connections) c->m_thread.join();
  std::lock_guard<std::mutex> lock(s.m_mutex);
  s.m_connections.clear();
  s.m_stopped = true;
}

// ---------------------------------------------------------------------------

BlackholeListener::BlackholeListener() : m_listener(-1), m_fillers{-1, -1, -1, -1}, m_port(0) {
  m_listener = bindLoopback(m_port);
  // A backlog of 0 leaves room for one queued connection; the fillers take it,
  // after which the kernel drops every further SYN without an answer.
  if (::listen(m_listener, 0) != 0) fail("listen");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(m_port);
  // Non-blocking sockets let connect() return while the handshake is still pending, so its result
  // is ignored. The descriptors stay open to keep the queue occupied.
  for (int& filler : m_fillers) {
    filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (filler >= 0) ::connect(filler, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  }
}

BlackholeListener::~BlackholeListener() {
  for (int filler : m_fillers) {
    if (filler >= 0) ::close(filler);
  }
  ::close(m_listener);
}

ClosedPort::ClosedPort() : m_socket(-1), m_port(0) { m_socket = bindLoopback(m_port); }

ClosedPort::~ClosedPort() { ::close(m_socket); }

}  // namespace testsupport
