#pragma once

// Loopback TCP servers for tests: a raw server whose handler speaks whatever it
// likes (plain or TLS), and a listener that never accepts.
//
// Both bind 127.0.0.1 on an ephemeral port chosen by the system; nothing here
// ever reaches another address.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace testsupport {

enum class Transport { Plain, Tls };

// One accepted connection, handed to the server's handler on a thread of its own.
// When the server stops, every read returns 0, every write fails and every wait
// ends, so a handler that waits for its peer never holds up stop().
class Connection {
 public:
  class Impl;
  explicit Connection(Impl* impl) : m_impl(impl) {}
  Connection(Connection const&) = delete;
  Connection& operator=(Connection const&) = delete;

  // Reads what arrives, at most `size` bytes (buffered bytes first). Returns 0
  // when the peer closed, the server is stopping or the read failed.
  int read(char* buffer, int size);
  // Appends everything up to and including the next "\n" to `line` (the line end
  // stays). False when the connection ended before a "\n", or past `maxBytes`.
  bool readLine(std::string& line, size_t maxBytes = 64 * 1024);
  // Appends exactly `size` bytes to `out`; false when the connection ended first.
  bool readExactly(std::string& out, size_t size);
  // Reads until the peer closes (or the server stops) and returns what came.
  std::string readToEnd();

  // Writes all of `data`; false when the connection is gone.
  bool write(std::string const& data);
  // Ends the sending direction (the peer reads end of stream), keeps reading open.
  void shutdownWrite();
  // Closes at once with a TCP reset instead of an orderly close.
  void reset();

  // Waits `duration`, or less when the server stops; true when the full time passed.
  bool pause(std::chrono::milliseconds duration);
  // Holds the connection open without reading until the server stops: a peer
  // that never answers.
  void stall();
  bool stopping() const;
  // Ends a read under way on the handler's thread (it returns 0, as after a
  // close) and every later one; writes still work. Safe from any thread while
  // the connection's handler runs.
  void interrupt();

  // 1 for the first connection the server accepted, 2 for the next, and so on.
  int number() const;

 private:
  Impl* m_impl;
};

// A raw TCP server on 127.0.0.1. It listens from construction to stop() (or
// destruction); each accepted connection runs `handler` on its own thread and is
// closed when the handler returns. With Transport::Tls the TLS handshake (server
// certificate of TestCertificates.h) completes before the handler runs; a client
// that refuses the certificate never reaches the handler.
class TcpServer {
 public:
  using Handler = std::function<void(Connection&)>;

  explicit TcpServer(Handler handler, Transport transport = Transport::Plain);
  ~TcpServer();
  TcpServer(TcpServer const&) = delete;
  TcpServer& operator=(TcpServer const&) = delete;

  unsigned short port() const;
  // Connections accepted so far (TLS ones count once the handshake passed).
  int connectionCount() const;
  // Waits until at least `count` connections were accepted; false on timeout.
  bool waitForConnections(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // Stops accepting, ends every connection and joins every handler. Idempotent.
  void stop();

  class Impl;

 private:
  std::unique_ptr<Impl> m_impl;
};

// A port on 127.0.0.1 that listens but never accepts, with its accept queue
// already full: a client's connect neither succeeds nor is refused, it hangs
// until the client's own time limit. For connection-timeout tests.
class BlackholeListener {
 public:
  BlackholeListener();
  ~BlackholeListener();
  BlackholeListener(BlackholeListener const&) = delete;
  BlackholeListener& operator=(BlackholeListener const&) = delete;

  unsigned short port() const { return m_port; }

 private:
  int m_listener;
  int m_fillers[4];
  unsigned short m_port;
};

// A port on 127.0.0.1 where nothing listens (bound, never listening, so no other
// test takes it meanwhile): connects are refused at once.
class ClosedPort {
 public:
  ClosedPort();
  ~ClosedPort();
  ClosedPort(ClosedPort const&) = delete;
  ClosedPort& operator=(ClosedPort const&) = delete;

  unsigned short port() const { return m_port; }

 private:
  int m_socket;
  unsigned short m_port;
};

}  // namespace testsupport
