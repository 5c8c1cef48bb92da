#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vnt {

class Identity;

// A flow: one relay session between players. The flow router (a cloud service)
// keeps the flow's accounts and hands out the relay's address; this object holds
// one TCP connection to that relay, through which it sends the game's bytes to
// the other participants and receives theirs.
//
// create or join takes a new instance from NOT_CONNECTED through CONNECTING to
// CONNECTED; a failure after the flow was found, or the end of the connection,
// gives DISCONNECTED for good (a new instance is needed). A failed create request
// or flow lookup returns to NOT_CONNECTED, and the instance may try again. A move
// to another relay ordered by the server is followed without a state report.
//
// Threads: every operation but checkReachability belongs to the host's thread.
// Router requests and the TCP connect run on workers (released policy); socket
// reads and writes on the connection's own threads. Every callback and handler
// runs on the host's thread inside vnt::Application::update, never inside the
// call that caused it. The destructor returns at once and calls nothing
// afterwards; the engine is freed once its work has ended. The identity must
// outlive the instance.
class Flow {
 public:
  enum ConnectionStateType { NOT_CONNECTED = 0, CONNECTING = 1, CONNECTED = 2, DISCONNECTED = 3 };

  struct Response {
    enum ResultType {
      SUCCESS = 0,
      ERROR_INVALID_FLOW_ID = 1,        // 404 from the router, or no flow id
      ERROR_ALREADY_CONNECTED = 2,      // the instance is connecting or connected
      ERROR_INSTANCE_ALREADY_USED = 3,  // the instance was used for a connection
      ERROR_ACCESS_DENIED = 4,          // 403 from the router
      ERROR_INVALID_SESSION = 5,        // the relay refused the session
      ERROR_NETWORK = 6,                // no HTTP status, no TCP connection, no handshake answer
      ERROR_GENERAL = 7                 // anything else
    };

    std::string message;  // empty on success
    ResultType result;

    Response() : result(SUCCESS) {}
    Response(std::string const& message, ResultType result) : message(message), result(result) {}
  };

  struct Participant {
    std::string accountId;
    // NOT_CONNECTED: listed by the router; CONNECTED: joined; DISCONNECTED: left.
    ConnectionStateType state;

    Participant() : state(NOT_CONNECTED) {}
    Participant(std::string const& accountId, ConnectionStateType state) : accountId(accountId), state(state) {}
  };

  typedef std::function<void(ConnectionStateType)> StateChangedHandler;
  typedef std::function<void(std::vector<unsigned char> const&)> DataReceivedHandler;
  typedef std::function<void(Participant const&)> ParticipantStateChangedHandler;
  typedef std::function<void(Response const&, std::string const& flowId)> CreateCallback;
  typedef std::function<void(Response const&)> JoinCallback;

  // Throws vnt::Exception "Flow: Identity is null." without an identity.
  // `onStateChanged` (may be empty) hears every reported change of the state.
  Flow(Identity* identity, StateChangedHandler const& onStateChanged);
  ~Flow();
  Flow(Flow const&) = delete;
  Flow& operator=(Flow const&) = delete;

  // The payload of every DATA frame received while CONNECTED, as sent, in stream
  // order; a bounded number of received frames is acted on per update pass, the
  // rest in the following passes.
  void setDataReceivedHandler(DataReceivedHandler const& handler);
  // Another participant joined or left (never the local player).
  void setParticipantStateChangedHandler(ParticipantStateChangedHandler const& handler);

  // Asks the router for a flow of these accounts living `ttl` seconds, then joins
  // it; `done` gets the outcome and the new flow's id (empty when none was made).
  void create(std::vector<std::string> const& accountIds, long ttl, CreateCallback const& done);
  // Looks the flow up, takes a session and connects to its relay.
  void join(std::string const& flowId, JoinCallback const& done);

  // What this client sends from now on reaches only these participants (ids not
  // in the participant list are left out); clearRecipients sends an empty list.
  void setRecipients(std::vector<std::string> const& accountIds);
  void clearRecipients();
  // One DATA frame. Held until the relay accepted the handshake; dropped once the
  // connection has ended.
  void send(std::vector<unsigned char> const& bytes);

  // Empty until the flow lookup succeeded.
  std::string getFlowId() const;
  // The router's participant list without the local player, in its order.
  std::vector<Participant> getParticipants() const;
  ConnectionStateType getConnectionState() const;

  // Asks the router for the relay's test address and opens (and closes) a TCP
  // connection to it within `timeoutSeconds`; `done` gets the outcome on the
  // host's thread. Throws vnt::Exception "invalid input parameters" without an
  // identity or `done`. Any thread; the identity must outlive the test.
  static void checkReachability(Identity* identity, long timeoutSeconds, std::function<void(bool)> const& done);

  class Impl;

 private:
  Impl* m_impl;
};

}  // namespace vnt
