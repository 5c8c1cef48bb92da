// vnt::flow::NetClient against loopback servers: the raw TCP servers of the test
// support and the test relay.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "flow/FlowControlMessage.pb.h"
#include "flow/NetClient.h"
#include "support/Flag.h"
#include "support/LogCapture.h"
#include "support/Pump.h"
#include "support/TcpServer.h"
#include "support/TestRelay.h"
#include "vnt/Application.h"
#include "WireBytes.h"

namespace {

using vnt::flow::NetClient;
using testsupport::Connection;
using testsupport::TcpServer;

// What a client's listeners heard, from whichever thread.
struct Heard {
  // Mutable so that the const readers below can lock too; data chunks are pushed on the client's
  // receive thread while the test thread reads.
  mutable std::mutex mutex;
  std::vector<NetClient::ConnectionState> states;
  // Parallel to states: entry i is the thread that delivered states[i], as both are pushed under
  // one lock.
  std::vector<std::thread::id> stateThreads;
  std::vector<std::string> chunks;

  NetClient::StateListener onState() {
    return [this](NetClient::ConnectionState state) {
      std::lock_guard<std::mutex> lock(mutex);
      states.push_back(state);
      stateThreads.push_back(std::this_thread::get_id());
    };
  }
  NetClient::DataListener onData() {
    return [this](std::vector<unsigned char> const& chunk) {
      std::lock_guard<std::mutex> lock(mutex);
      chunks.push_back(flowtest::str(chunk));
    };
  }
  std::vector<NetClient::ConnectionState> statesHeard() const {
    std::lock_guard<std::mutex> lock(mutex);
    return states;
  }
  // Joins the chunks in arrival order, so a comparison does not depend on where TCP split the
  // stream.
  std::string received() const {
    std::lock_guard<std::mutex> lock(mutex);
    std::string all;
    for (std::string const& c : chunks) all += c;
    return all;
  }
  // Keeps the chunk boundaries, for tests that look at the size or number of chunks; the copy is
  // made under the lock because more may still arrive.
  std::vector<std::string> chunksHeard() const {
    std::lock_guard<std::mutex> lock(mutex);
    return chunks;
  }
};

using States = std::vector<NetClient::ConnectionState>;

class NetClientTest : public ::testing::Test {
 protected:
  void SetUp() override { vnt::Application::update(); }  // earlier tests' calls run now
  NetClient::ConnectionResponse connect(NetClient& client, unsigned short port, Heard& heard,
                                        int64_t timeout = 5000) {
    return client.connect("127.0.0.1", port, timeout, heard.onState(), heard.onData());
  }
};

TEST_F(NetClientTest, RefusedPortFailsQuietlyAndLeavesTheState) {
  testsupport::ClosedPort closed;
  // Capturing has to begin before connect, since the reason for the failure is looked up in the
  // log and the response's message stays empty.
  testsupport::LogCapture log;
  NetClient client;
  Heard heard;
  NetClient::ConnectionResponse const response = connect(client, closed.port(), heard);
  EXPECT_EQ(2, response.result);
  EXPECT_EQ("", response.message);
  // A failed attempt leaves NOT_CONNECTED; DISCONNECTED is expected only after a connection has
  // been torn down.
  EXPECT_EQ(NetClient::NOT_CONNECTED, client.getConnectionState());
  EXPECT_TRUE(heard.statesHeard().empty());
  // The text is matched from the closing bracket on, so whatever stands between the brackets may
  // vary.
  auto const failures = log.startingWith("[");
  bool logged = false;
  for (auto const& r : failures)
    logged = logged || (r.tag == "NetClient" && r.message.find("] Connection failed: Could not connect") != std::string::npos);
  EXPECT_TRUE(logged) << log.allText();
}

TEST_F(NetClientTest, ConnectReportsOnceOnTheCallingThreadAndRefusesWhileConnected) {
  // Reading to the end keeps the server's side open until the client closes; a handler that
  // returns closes the connection.
  TcpServer server([](Connection& c) { c.readToEnd(); });
  NetClient client;
  Heard heard;

  // This call does pass a state listener, so the check for exactly one CONNECTED further down also
  // proves that the refusal reported nothing.
  NetClient::ConnectionResponse empty =
      client.connect("127.0.0.1", server.port(), 5000, heard.onState(), NetClient::DataListener());
  EXPECT_EQ(2, empty.result) << "no data listener";
  EXPECT_EQ(0, server.connectionCount()) << "refused before any socket";

  EXPECT_EQ(1, connect(client, server.port(), heard).result);
  // No update runs between connect and this check, so a report that was merely posted to the host
  // thread would be missing here.
  ASSERT_EQ(States{NetClient::CONNECTED}, heard.statesHeard()) << "reported before connect returned";
  EXPECT_EQ(std::this_thread::get_id(), heard.stateThreads[0]);
  EXPECT_EQ(NetClient::CONNECTED, client.getConnectionState());

  EXPECT_EQ(2, connect(client, server.port(), heard).result);
  EXPECT_EQ(NetClient::CONNECTED, client.getConnectionState());
  EXPECT_EQ(1u, heard.statesHeard().size()) << "the refused call tells nobody";

  client.disconnect();
  EXPECT_EQ(NetClient::DISCONNECTED, client.getConnectionState());
  // An owner's disconnect stays silent, while a close by the server is reported as DISCONNECTING
  // and then DISCONNECTED.
  EXPECT_EQ(1u, heard.statesHeard().size()) << "disconnect reports nothing";
  client.disconnect();  // not connected: nothing
  EXPECT_EQ(NetClient::DISCONNECTED, client.getConnectionState());

  // A client connects again after DISCONNECTED, on a new socket.
  EXPECT_EQ(1, connect(client, server.port(), heard).result);
  // The server may take note of a connection a little after connect returns, hence a wait rather
  // than a plain count.
  EXPECT_TRUE(server.waitForConnections(2));
}

TEST_F(NetClientTest, AConnectionWithoutStateListenerReportsNothing) {
  TcpServer server([](Connection& c) { c.readToEnd(); });
  NetClient client;
  Heard heard;
  // The state listener is optional, unlike the data listener, whose absence makes connect answer
  // 2.
  EXPECT_EQ(1, client.connect("127.0.0.1", server.port(), 5000, NetClient::StateListener(), heard.onData()).result);
  EXPECT_EQ(NetClient::CONNECTED, client.getConnectionState());
}

TEST_F(NetClientTest, ServerCloseIsTornDownOnTheHostThread) {
  // Declared ahead of the server because the handler refers to it: locals are destroyed in reverse
  // order, so the flag outlives the server object.
  testsupport::Flag closeNow;
  TcpServer server([&](Connection& c) {
    closeNow.wait();
    // Once this is written the handler returns, which closes the connection and starts the
    // teardown under test.
    c.write(std::string(1500, 'z'));
  });
  NetClient client;
  Heard heard;
  ASSERT_EQ(1, connect(client, server.port(), heard).result);
  closeNow.set();

  // The receive thread ends; until the host thread handles it, the state stays.
  ASSERT_TRUE(testsupport::pumpUntil([&] { return heard.statesHeard().size() == 3; }));
  EXPECT_EQ((States{NetClient::CONNECTED, NetClient::DISCONNECTING, NetClient::DISCONNECTED}), heard.statesHeard());
  // pumpUntil runs the host's updates on the test thread, so both teardown reports must carry this
  // thread's id.
  EXPECT_EQ(std::this_thread::get_id(), heard.stateThreads[1]);
  EXPECT_EQ(std::this_thread::get_id(), heard.stateThreads[2]);
  EXPECT_EQ(NetClient::DISCONNECTED, client.getConnectionState());

  // 1500 bytes sent at once arrive in chunks of at most 1024 bytes.
  std::vector<std::string> const chunks = heard.chunksHeard();
  // With a ceiling of 1024 bytes, 1500 bytes need at least two chunks, for example 1024 and 476;
  // TCP may split them further, so no exact count is expected.
  EXPECT_GE(chunks.size(), 2u);
  for (std::string const& c : chunks) EXPECT_LE(c.size(), 1024u);
  EXPECT_EQ(std::string(1500, 'z'), heard.received());
}

TEST_F(NetClientTest, DestroyedBeforeTheHostHandlesAServerCloseReportsNothing) {
  TcpServer server([](Connection&) {});  // closes at once
  // Declared outside the block so that it outlives the client and can still record a report that
  // comes too late.
  Heard heard;
  {
    NetClient client;
    ASSERT_EQ(1, connect(client, server.port(), heard).result);
  }
  // Gives a teardown request posted before the client's destruction the chance to run; it must
  // find no client to report for.
  for (int i = 0; i < 20; ++i) vnt::Application::update();
  EXPECT_EQ(States{NetClient::CONNECTED}, heard.statesHeard());
}

TEST_F(NetClientTest, BlocksQueuedBeforeConnectGoFirstInOrder) {
  std::mutex mutex;
  std::string got;
  testsupport::Flag done;
  TcpServer server([&](Connection& c) {
    std::string in;
    // Nine bytes are the three blocks of three; reading them as one run checks both their order
    // and that nothing slipped in between.
    c.readExactly(in, 9);
    std::lock_guard<std::mutex> lock(mutex);
    got = in;
    done.set();
  });
  NetClient client;
  Heard heard;
  // There is no connection yet, so these two blocks have to wait in the client's queue until
  // connect succeeds.
  client.send(flowtest::vec("one"));
  client.send(flowtest::vec("two"));
  ASSERT_EQ(1, connect(client, server.port(), heard).result);
  client.send(flowtest::vec("3rd"));
  ASSERT_TRUE(done.wait());
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ("onetwo3rd", got);
}

TEST_F(NetClientTest, ABlockASlowReaderTakesInPartsArrivesWhole) {
  // A block far larger than the socket buffers, with a send time-out of 100 ms
  // while the server reads nothing for a while: writes come back partial or time
  // out, and the rest still goes out, in order, followed by the next block.
  size_t const size = 16 * 1024 * 1024;
  std::string block(size, '\0');
  // The i * 7 part repeats every 256 bytes, and i / 4096 shifts it by one for each 4096 bytes:
  // byte 0 is 0, byte 256 is 0 again, byte 4096 is 1. A lost or swapped 4096-byte piece therefore
  // shows up as a mismatch.
  for (size_t i = 0; i < size; ++i) block[i] = static_cast<char>(i * 7 + i / 4096);
  std::mutex mutex;
  std::string got;
  testsupport::Flag done;
  TcpServer server([&](Connection& c) {
    c.pause(std::chrono::milliseconds(400));
    std::string in;
    // The four extra bytes are the block "next", which must follow the last byte of the large one.
    c.readExactly(in, size + 4);
    std::lock_guard<std::mutex> lock(mutex);
    got.swap(in);
    done.set();
  });
  NetClient client;
  Heard heard;
  ASSERT_EQ(1, connect(client, server.port(), heard, 100).result);
  client.send(flowtest::vec(block));
  client.send(flowtest::vec("next"));
  // 16 MB through a slow reader takes long under ThreadSanitizer on a loaded machine.
  ASSERT_TRUE(done.wait(std::chrono::seconds(100)));
  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_EQ(size + 4, got.size());
  // Compared inside EXPECT_TRUE so that a mismatch does not print two 16 MB strings.
  EXPECT_TRUE(got.compare(0, size, block) == 0);
  EXPECT_EQ("next", got.substr(size));
}

TEST_F(NetClientTest, APeerResetEndsTheConnectionWithoutSigpipeOrSpinning) {
  // The default disposition would end the test program on a SIGPIPE.
  ASSERT_EQ(SIG_DFL, std::signal(SIGPIPE, SIG_DFL));
  testsupport::Flag resetNow;
  TcpServer server([&](Connection& c) {
    // Holds the reset back until the client is connected and has its first block queued.
    resetNow.wait();
    c.reset();
  });
  testsupport::LogCapture log;
  NetClient client;
  Heard heard;
  ASSERT_EQ(1, connect(client, server.port(), heard).result);
  client.send(flowtest::vec(std::string(4096, 'a')));
  resetNow.set();
  // Keep writing into the reset connection while the host thread tears it down.
  ASSERT_TRUE(testsupport::pumpUntil([&] {
    // Each pass queues another block, so the send thread has work while the reset arrives and is
    // handled.
    client.send(flowtest::vec(std::string(4096, 'b')));
    return client.getConnectionState() == NetClient::DISCONNECTED;
  }));
  EXPECT_EQ((States{NetClient::CONNECTED, NetClient::DISCONNECTING, NetClient::DISCONNECTED}), heard.statesHeard());
  size_t sendFailures = 0;
  for (auto const& r : log.records())
    if (r.tag == "NetClient" && r.message.find("send failed") != std::string::npos) ++sendFailures;
  // None is fine too, as the end of the connection may be noticed without a failed write; a retry
  // loop would log many.
  EXPECT_LE(sendFailures, 1u) << "a write error ends the send thread instead of retrying";
}

TEST_F(NetClientTest, NoDataArrivesAfterDisconnectReturned) {
  std::atomic<bool> stop(false);
  TcpServer server([&](Connection& c) {
    while (!stop && c.write("data")) std::this_thread::yield();
  });
  NetClient client;
  Heard heard;
  ASSERT_EQ(1, connect(client, server.port(), heard).result);
  while (heard.received().empty()) std::this_thread::yield();
  client.disconnect();
  // Taken after disconnect returned, while the server is still trying to write; a receive thread
  // that outlived the call would push the count up.
  size_t const after = heard.chunksHeard().size();
  for (int i = 0; i < 5; ++i) vnt::Application::update();
  EXPECT_EQ(after, heard.chunksHeard().size());
  stop = true;
}

// A peer that sends faster than the owner takes the bytes: past the receive limit
// the client reads nothing more until bytes are released, then the stream goes
// on whole and in order; a teardown ends the wait at the limit.
TEST_F(NetClientTest, PastTheReceiveLimitNothingIsReadUntilBytesAreReleased) {
  size_t const limit = 4096;
  size_t const total = 4 * 1024 * 1024;
  // The period of 251 does not divide the chunk or block sizes: 1024 % 251 is 20, so a lost or
  // repeated chunk of 1024 bytes shifts the pattern by 20 and is noticed.
  auto const patternByte = [](size_t i) { return static_cast<char>(i % 251); };
  TcpServer server([&](Connection& c) {
    std::string block(64 * 1024, '\0');
    for (size_t at = 0; at < total; at += block.size()) {
      for (size_t i = 0; i < block.size(); ++i) block[i] = patternByte(at + i);
      // A write fails once the client has disconnected in the middle of the stream, as the later
      // connections of this test do.
      if (!c.write(block)) return;
    }
    c.readToEnd();
  });

  struct Taken {
    std::mutex mutex;
    std::condition_variable changed;
    size_t unreleased = 0;  // guarded by mutex
    size_t received = 0;    // guarded by mutex
    bool overrun = false;   // guarded by mutex; a chunk read while the limit was held
    bool inOrder = true;    // guarded by mutex
  } taken;
  NetClient client(limit);
  auto const onData = [&](std::vector<unsigned char> const& chunk) {
    std::lock_guard<std::mutex> lock(taken.mutex);
    // Tested before the chunk is added, because the chunk that crosses the limit is allowed and
    // only one after it is an overrun: at 4095 bytes held another 1024 may come, making 5119.
    if (taken.unreleased >= limit) taken.overrun = true;
    for (unsigned char byte : chunk)
      if (static_cast<char>(byte) != patternByte(taken.received++)) taken.inOrder = false;
    taken.unreleased += chunk.size();
    taken.changed.notify_all();
  };
  ASSERT_EQ(1, client.connect("127.0.0.1", server.port(), 5000, NetClient::StateListener(), onData).result);
  int stalls = 0;
  // Each round waits until the client must have stopped at the limit or the whole stream is in,
  // then releases everything held so that reading resumes.
  for (;;) {
    std::unique_lock<std::mutex> lock(taken.mutex);
    ASSERT_TRUE(taken.changed.wait_for(lock, std::chrono::seconds(30),
                                       [&] { return taken.unreleased >= limit || taken.received == total; }));
    if (taken.received == total) break;
    ++stalls;
    // Bytes are released nowhere but in this loop, so the client's count and the test's own must
    // agree at every stall.
    EXPECT_EQ(taken.unreleased, client.heldReceived());
    EXPECT_LE(client.heldReceived(), limit + 1024);
    size_t const release = taken.unreleased;
    // Cleared before the release, since the client may read again as soon as it is told. In the
    // other order a new chunk could see the old count and be taken for an overrun, or have its own
    // bytes wiped out. The lock is dropped first because the data callback needs it.
    taken.unreleased = 0;
    lock.unlock();
    client.releaseReceived(release);
  }
  {
    std::lock_guard<std::mutex> lock(taken.mutex);
    EXPECT_FALSE(taken.overrun);
    EXPECT_TRUE(taken.inOrder);
  }
  // A stall frees at most 4096 + 1024 = 5120 bytes, so 4194304 bytes cannot pass with fewer than
  // 819 stalls.
  EXPECT_GE(stalls, static_cast<int>(total / (limit + 1024)));
  client.disconnect();

  // Held at the limit, a teardown still ends the receive thread; the next
  // connection starts with nothing held.
  {
    // The server starts its pattern afresh for each connection, so the expected position must go
    // back to 0 as well.
    std::lock_guard<std::mutex> lock(taken.mutex);
    taken.unreleased = 0;
    taken.received = 0;
  }
  ASSERT_EQ(1, client.connect("127.0.0.1", server.port(), 5000, NetClient::StateListener(), onData).result);
  {
    std::unique_lock<std::mutex> lock(taken.mutex);
    // Nothing is released after this wait, so disconnect meets a receive thread that is held at
    // the limit.
    ASSERT_TRUE(taken.changed.wait_for(lock, std::chrono::seconds(30), [&] { return taken.unreleased >= limit; }));
  }
  client.disconnect();
  EXPECT_EQ(NetClient::DISCONNECTED, client.getConnectionState());
  {
    std::lock_guard<std::mutex> lock(taken.mutex);
    taken.unreleased = 0;
    taken.received = 0;
  }
  ASSERT_EQ(1, client.connect("127.0.0.1", server.port(), 5000, NetClient::StateListener(), onData).result);
  {
    std::unique_lock<std::mutex> lock(taken.mutex);
    // Reaching the limit again proves the reset: if the bytes held before the teardown still
    // counted, nothing would be read and this wait would time out.
    EXPECT_TRUE(taken.changed.wait_for(lock, std::chrono::seconds(30), [&] { return taken.unreleased >= limit; }));
    EXPECT_FALSE(taken.overrun);
  }
  client.disconnect();
}

TEST_F(NetClientTest, SpeaksToTheTestRelay) {
  namespace control = com::velko::qv::flowrouter::message::control;
  testsupport::TestRelay relay;
  relay.registerSession("s1", "flow-1", 0);
  NetClient client;
  Heard heard;
  ASSERT_EQ(1, connect(client, relay.port(), heard).result);
  control::HandshakeRequestMessage handshake;
  handshake.set_sessionid("s1");
  client.send(flowtest::vec(testsupport::TestRelay::frame(testsupport::TestRelay::HANDSHAKE, handshake.SerializeAsString())));
  client.send(flowtest::vec(testsupport::TestRelay::frame(testsupport::TestRelay::DATA, "echo me")));
  // The relay's answer to the handshake, the join notification and the echoed data, in that order,
  // are compared as one string because chunks need not match frames.
  std::string const expected = testsupport::TestRelay::frame(testsupport::TestRelay::RESPONSE,
                                                             testsupport::TestRelay::response(0, 0)) +
                               testsupport::TestRelay::frame(testsupport::TestRelay::JOIN,
                                                             testsupport::TestRelay::notification(0, {0})) +
                               testsupport::TestRelay::frame(testsupport::TestRelay::DATA, "echo me");
  // Waiting for at least the expected length lets surplus bytes end the wait and fail the
  // comparison below.
  ASSERT_TRUE(testsupport::pumpUntil([&] { return heard.received().size() >= expected.size(); }));
  EXPECT_EQ(flowtest::hex(expected), flowtest::hex(heard.received()));
}

// The host thread tears down for the disconnect request while another thread calls
// disconnect: one teardown runs, the other waits for it or finds nothing to do.
TEST_F(NetClientTest, TeardownRacesTheDisconnectRequest) {
  // Repeated because the winner depends on thread timing; each round uses a fresh server and
  // client.
  for (int round = 0; round < 20; ++round) {
    TcpServer server([](Connection&) {});  // closes at once
    NetClient client;
    Heard heard;
    ASSERT_EQ(1, connect(client, server.port(), heard).result);
    // The server's close leads to a teardown on the host thread, which the pump below runs while
    // this thread calls disconnect directly.
    std::thread other([&] { client.disconnect(); });
    testsupport::pumpUntil([&] { return client.getConnectionState() == NetClient::DISCONNECTED; });
    // Joined before the round ends, as the thread uses the client by reference.
    other.join();
    EXPECT_EQ(NetClient::DISCONNECTED, client.getConnectionState());
    States const states = heard.statesHeard();
    // One state means the silent disconnect won and only CONNECTED was heard; three mean the host
    // thread's teardown added DISCONNECTING and DISCONNECTED. Two would be a teardown reported by
    // half.
    EXPECT_TRUE(states.size() == 1 || states.size() == 3) << "reports come in whole pairs or not at all";
  }
}

}  // namespace
