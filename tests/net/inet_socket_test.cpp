/*
 * Tests net::InetSocket against small TCP servers on the same machine, each running a handler per
 * connection. The tests follow a socket's life: use before connecting, connecting with and without
 * a time limit, exchanging bytes, and the peer closing. Errors are expected as lang::Exception and
 * compared by message through failureOf. A failed connect must leave the socket unconnected but
 * able to connect again.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <string>

#include "lang/Atomic.h"
#include "lang/Exception.h"
#include "net/InetSocket.h"
#include "support/TcpServer.h"

using testsupport::Connection;
using testsupport::TcpServer;

namespace {

template <class F>
std::string failureOf(F&& call) {
  try {
    call();
  } catch (lang::Exception const& e) {
    return e.what();
  }
  ADD_FAILURE() << "no lang::Exception";
  return std::string();
}

// Runs until the peer closes or a write fails. Each read is sent back as it came, so a message may
// return in several pieces.
void echo(Connection& c) {
  char buffer[256];
  int n;
  while ((n = c.read(buffer, sizeof buffer)) > 0) {
    if (!c.write(std::string(buffer, static_cast<size_t>(n)))) return;
  }
}

TEST(InetSocket, UseBeforeConnectThrows) {
  net::InetSocket socket;
  char buffer[8];
  lang::atomic<bool> stop(false);
  EXPECT_EQ("Trying to send to unconnected socket", failureOf([&] { socket.send("x", 1); }));
  EXPECT_EQ("Trying to recv from unconnected socket", failureOf([&] { socket.recv(buffer, sizeof buffer); }));
  EXPECT_EQ("Trying to recv from unconnected socket",
            failureOf([&] { socket.recv(8, 10, stop, [](char const*, int) {}); }));
}

TEST(InetSocket, ConnectsAndExchangesBytesWithAndWithoutTimeLimit) {
  TcpServer server(echo);
  // 0 stands for not calling setTimeout at all, so both the plain and the time-limited connect are
  // run.
  for (int timeout : {0, 2000}) {
    SCOPED_TRACE(timeout);
    net::InetSocket socket;
    if (timeout > 0) {
      EXPECT_EQ(0, socket.setTimeout(timeout));
    }
    socket.connect("127.0.0.1", server.port());
    EXPECT_EQ(5, socket.send("hello", 5));
    std::string received;
    char buffer[16];
    // TCP keeps no message boundaries, so the five bytes may arrive over several calls.
    while (received.size() < 5) {
      int n = socket.recv(buffer, sizeof buffer);
      // Leaves the test on a close or error; otherwise the loop would never end on 0, and a
      // negative count would become a huge size in the append.
      ASSERT_GT(n, 0);
      received.append(buffer, static_cast<size_t>(n));
    }
    EXPECT_EQ("hello", received);
  }
}

TEST(InetSocket, ConnectsByHostName) {
  // "localhost" may list an IPv6 address first; the IPv4 socket passes over it.
  TcpServer server(echo);
  net::InetSocket socket;
  socket.setTimeout(2000);
  socket.connect("localhost", server.port());
  EXPECT_EQ(1, socket.send("x", 1));
  ASSERT_TRUE(server.waitForConnections(1));
}

TEST(InetSocket, UnresolvableNameIsReported) {
  // A label over 63 bytes fails in the local resolver; no query leaves the machine.
  std::string name = std::string(64, 'a') + ".invalid";
  net::InetSocket socket;
  EXPECT_EQ("Failed to resolve address for " + name, failureOf([&] { socket.connect(name, 80); }));
}

TEST(InetSocket, RefusedConnectIsReportedAsFailure) {
  testsupport::ClosedPort closed;
  for (int timeout : {0, 2000}) {
    SCOPED_TRACE(timeout);
    net::InetSocket socket;
    if (timeout > 0) socket.setTimeout(timeout);
    EXPECT_EQ("Could not connect to host 127.0.0.1", failureOf([&] { socket.connect("127.0.0.1", closed.port()); }));
    // The failed connect must not leave a half-open socket behind: sending reports the same error
    // as on a socket never connected.
    EXPECT_EQ("Trying to send to unconnected socket", failureOf([&] { socket.send("x", 1); }));
  }
}

TEST(InetSocket, TimedConnectGivesUpAfterItsLimitAndLeavesAUsableSocket) {
  testsupport::BlackholeListener blackhole;
  net::InetSocket socket;
  socket.setTimeout(300);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ("Could not connect to host 127.0.0.1", failureOf([&] { socket.connect("127.0.0.1", blackhole.port()); }));
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::milliseconds(250));
  EXPECT_LT(elapsed, std::chrono::seconds(10));

  TcpServer server(echo);
  // The same object connects again after its timeout, without being rebuilt.
  socket.connect("127.0.0.1", server.port());
  EXPECT_EQ(2, socket.send("ok", 2));
}

TEST(InetSocket, ReceiveLoopDeliversChunksUntilThePeerCloses) {
  std::string sent;
  // A repeating alphabet makes a lost or swapped 64-byte chunk visible, since 64 is not a multiple
  // of 26.
  for (int i = 0; i < 500; ++i) sent += static_cast<char>('a' + i % 26);
  TcpServer server([&](Connection& c) { c.write(sent); });
  net::InetSocket socket;
  socket.connect("127.0.0.1", server.port());
  // Stays false throughout, so the loop can only end through the peer's close.
  lang::atomic<bool> stop(false);
  std::string received;
  int largest = 0;
  socket.recv(64, 5000, stop, [&](char const* data, int length) {
    received.append(data, static_cast<size_t>(length));
    largest = std::max(largest, length);
  });
  EXPECT_EQ(sent, received);
  EXPECT_GE(largest, 1);
  EXPECT_LE(largest, 64);
}

TEST(InetSocket, ReceiveLoopNeedsAHandler) {
  TcpServer server(echo);
  net::InetSocket socket;
  socket.connect("127.0.0.1", server.port());
  lang::atomic<bool> stop(false);
  EXPECT_EQ("Missing data received handler", failureOf([&] { socket.recv(8, 10, stop, nullptr); }));
}

// A signal handler is a plain function without context, so the count has to live at namespace
// level.
int s_sigpipes = 0;
void countSigpipe(int) { ++s_sigpipes; }

TEST(InetSocket, SendingToAClosedPeerThrowsWithoutSigpipe) {
  struct sigaction counting {}, previous{};
  // SIGPIPE would end the process by default; counting it instead turns a raised signal into a
  // failed check.
  counting.sa_handler = countSigpipe;
  sigemptyset(&counting.sa_mask);
  sigaction(SIGPIPE, &counting, &previous);

  TcpServer server([](Connection&) {});  // closes at once
  net::InetSocket socket;
  socket.connect("127.0.0.1", server.port());
  char buffer[8];
  EXPECT_EQ(0, socket.recv(buffer, sizeof buffer));  // the peer's close arrived
  std::string failure;
  // The first send after the peer's close usually still succeeds, because the reset only comes
  // back in answer to it. Sending is repeated until one fails, with a bound so that the test ends
  // in any case.
  for (int i = 0; i < 1000 && failure.empty(); ++i) {
    try {
      socket.send("data", 4);
    } catch (lang::Exception const& e) {
      failure = e.what();
    }
  }
  // Restored before the checks, so later tests run with the earlier signal handling.
  sigaction(SIGPIPE, &previous, nullptr);
  EXPECT_EQ(0, s_sigpipes);
  // Which error appears depends on timing: a send may meet the reset itself (104) or a connection
  // already marked as broken (32).
  EXPECT_TRUE(failure == "Send failed, error: 32 (Broken pipe)" ||
              failure == "Send failed, error: 104 (Connection reset by peer)")
      << failure;
}

}  // namespace
