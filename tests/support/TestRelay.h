#pragma once

// A loopback relay server for flow tests: the relay's framed TCP protocol on
// 127.0.0.1 (ephemeral port), with its own frame codec and the generated control
// messages.
//
//   testsupport::TestRelay relay;                       // listening at once
//   relay.registerSession("s1", "flow-1", 0);           // participant 0 of flow-1
//   ... a client connects to relay.port() and sends HANDSHAKE_REQUEST "s1" ...
//   int const connection = relay.waitForHandshake("s1");
//   relay.orderSwitchover(connection, other.address());
//   EXPECT_TRUE(relay.waitFor([](auto const& frames) { return ...; }));
//
// What it does: a handshake with a registered session id is accepted (RESPONSE
// to type 0, SUCCESS) and joins its flow, which sends JOIN_FLOW_NOTIFICATION to
// every joined member, the newcomer included; an unknown one is refused with
// INVALID_SESSION. Pings and recipient lists are answered with SUCCESS. DATA of a
// joined client goes to its recipients (an empty or absent list: every other
// member), and back to the sender when no other member is there. A member whose
// connection ends is announced to the rest with LEFT_FLOW_NOTIFICATION. After a
// switchover order the relay waits for the client's acknowledgement (RESPONSE to
// type 3) and then closes the connection. Every frame in both directions is
// recorded. Connection handlers run on the server's threads.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// One frame the relay read or wrote.
struct RelayFrame {
  int connection;   // the server's connection number (1 = first accepted)
  bool fromClient;  // read from the client, or written to it
  int type;         // the header's message type
  std::string payload;
};

class TestRelay {
 public:
  // The frame types of the protocol.
  enum Type { HANDSHAKE = 0, DATA = 1, SET_RECIPIENTS = 2, SWITCHOVER = 3, RESPONSE = 4, PING = 5, LEFT = 6, JOIN = 7 };

  TestRelay();
  ~TestRelay();
  TestRelay(TestRelay const&) = delete;
  TestRelay& operator=(TestRelay const&) = delete;

  unsigned short port() const;
  // "127.0.0.1:PORT", the form of a switchover address.
  std::string address() const;

  // A session id whose handshake makes the client participant `participant` of the flow.
  void registerSession(std::string const& sessionId, std::string const& flowId, int participant);

  // Scripted faults, for every connection from now on, until clearFaults().
  // Every handshake refused with this status code (0 to 5) and description.
  void refuseHandshakes(int statusCode, std::string const& description);
  // Reads and records everything, answers and forwards nothing.
  void setSilent(bool silent);
  void setPingsUnanswered(bool unanswered);
  // Every frame the relay writes goes out one byte per write.
  void setByteByByte(bool byteByByte);
  void clearFaults();
  // Frames are recorded unless switched off (long benchmark runs).
  void setRecording(bool recording);

  // Acts on one open connection by its number; false when it is not open.
  bool sendRaw(int connection, std::string const& bytes);
  bool sendFrame(int connection, int type, std::string const& payload);
  // Orderly close, or a TCP reset.
  bool close(int connection);
  bool reset(int connection);
  // Sends SWITCHOVER_REQUEST with `address`; the acknowledgement closes the connection.
  bool orderSwitchover(int connection, std::string const& address);

  std::vector<RelayFrame> frames() const;
  // Frames of one type and direction, in order.
  std::vector<RelayFrame> frames(int type, bool fromClient) const;
  void clearFrames();
  // Waits until `condition` holds for the frames recorded so far; false on timeout.
  bool waitFor(std::function<bool(std::vector<RelayFrame> const&)> const& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // The connection whose handshake with `sessionId` was accepted last, once there
  // is one; 0 on timeout.
  int waitForHandshake(std::string const& sessionId,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // Connections accepted so far.
  int connectionCount() const;
  // Connections open now.
  int openConnections() const;

  // Ends every connection and joins every handler. Idempotent.
  void stop();

  // The relay's frame codec: header (version 1, type, two zero bytes, big-endian
  // length) and payload.
  static std::string frame(int type, std::string const& payload);
  // Encoded control messages, for sendFrame and for checking recorded payloads.
  static std::string response(int requestType, int statusCode, std::string const& description = std::string());
  static std::string switchover(std::string const& address);
  static std::string notification(int participant, std::vector<int> const& current);

  class Impl;

 private:
  std::unique_ptr<Impl> m_impl;
};

}  // namespace testsupport
