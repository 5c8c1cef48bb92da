#pragma once

// SDK-internal: games do not include this header.

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "core/ServiceWorkers.h"
#include "core/TaskQueue.h"
#include "flow/Framing.h"
#include "flow/NetClient.h"
#include "vnt/Flow.h"
#include "vnt/Timer.h"

namespace vnt {

class Identity;
class IdentityBase;

// Splits "host:port" at its colons: the first piece is the host, the second the
// port. No colon, or a port that is not a whole number in 1..65535, gives port 0,
// which callers treat as unusable; an empty text gives an empty host.
void parseIncomingEndpointString(std::string const& text, std::string& host, unsigned short& port);

// The game's seconds in milliseconds, saturated at the most whole seconds that
// 64 bits of milliseconds hold.
long long millisecondsOf(long seconds);

// The engine behind vnt::Flow: router requests, the relay connection through a
// flow::NetClient, handshake, pings, the once-a-second health check, switchover,
// recipients and the dispatch of received frames.
//
// Threads: every operation below, the timers and every posted result belong to
// the host's thread. Workers: released policy (core/ServiceWorkers.h), one serial
// queue of tasks (router requests, the TCP connect, client teardown) drained by
// one worker at a time, with the identity's implementation held while it runs
// (router requests only run in a drain that holds it; no worker touches the
// game's vnt::Identity); results are posted to the host's thread and dropped once
// the engine is released. The client's threads only post. deleteLater() hands the
// engine over: it is freed on the host's thread after its last task, its client
// torn down on a worker first.
//
// Receiving is bounded: a chunk is cut into frames as it arrives. Control frames
// (responses, ping answers included, switchover orders, and the types dropped
// unread) are acted on at once, ahead of the data queued before them. DATA and
// the participant notifications wait in stream order, and their bytes stay
// counted by the client until they are acted on, so once
// VNT_FLOW_RECEIVE_LIMIT_BYTES of them wait, the client reads nothing more and
// TCP holds the relay back. At most VNT_FLOW_FRAMES_PER_UPDATE of them are acted
// on per update pass; the client's state reports take their place in that order.
// A frame's header is not checked: any version and reserved value is read by its type.
class Flow::Impl {
 public:
  using PayloadHeader = flow::PayloadHeader;

  // The frame types of the relay stream (the header's `messageType`).
  enum FlowMessageType {
    HANDSHAKE_REQUEST = 0,
    DATA = 1,
    SET_RECIPIENTS_REQUEST = 2,
    SWITCHOVER_REQUEST = 3,
    RESPONSE = 4,
    PING_REQUEST = 5,
    LEFT_FLOW_NOTIFICATION = 6,
    JOIN_FLOW_NOTIFICATION = 7
  };

  // The engine's state; its public image is ConnectionStateType.
  enum ConnectionState {
    UNINITIALIZED = 0,  // never entered
    IDLE = 1,
    CONNECTION_IN_PROGRESS = 2,
    CONNECTED_HANDSHAKE_PENDING = 3,
    CONNECTED_HANDSHAKE_DONE = 4,
    CONNECTION_FAILED = 5,
    CLOSED = 6,  // never entered; final like CONNECTION_LOST
    CONNECTION_LOST = 7
  };

  // One frame of `type` around the payload (a control message already encoded,
  // or the players' bytes unchanged).
  static std::vector<unsigned char> buildFrame(FlowMessageType type, std::vector<unsigned char> const& payload) {
    return flow::buildFrame(static_cast<uint8_t>(type), payload.data(), payload.size());
  }

  // `client` (owned) replaces the network client, for tests; so may a null
  // identity, for tests that make no router request.
  Impl(Identity* identity, StateChangedHandler const& onStateChanged, flow::NetClient* client = nullptr);
  Impl(Impl const&) = delete;
  Impl& operator=(Impl const&) = delete;

  // Ends the owner's use: timers stop, nothing is called afterwards, the engine
  // is freed once its tasks and the client's threads have ended.
  void deleteLater();

  void create(std::vector<std::string> const& accountIds, long ttl, CreateCallback const& done);
  void join(std::string const& flowId, JoinCallback const& done);
  void setRecipients(std::vector<std::string> const& accountIds);
  void clearRecipients();
  void send(std::vector<unsigned char> const& bytes);

  void setDataReceivedHandler(DataReceivedHandler const& handler) { m_dataReceivedHandler = handler; }
  void setParticipantStateChangedHandler(ParticipantStateChangedHandler const& handler) {
    m_participantStateChangedHandler = handler;
  }
  std::string const& getFlowId() const { return m_flowId; }
  std::vector<Participant> getParticipants() const;
  ConnectionStateType getUserConnectionState() const;
  ConnectionState getState() const { return m_state; }

  static ConnectionStateType publicState(ConnectionState state);
  // The result for a failed router request by its HTTP status (-1: none).
  static Response::ResultType resultForStatus(int status);
  // The refusal of create or join in a state other than IDLE.
  static Response getGuardResponse(ConnectionState state);

  // The received stream, chunk by chunk, as the client delivers it (host's
  // thread); `connection` numbers the connection it came from. Its control frames
  // are acted on now, the others in the following update passes.
  void parseReceivedData(uint64_t connection, std::vector<unsigned char> const& chunk);
  // Received bytes held: by the client, waiting to be cut, or in frames not yet
  // acted on (a frame's partial bytes in the reassembler not counted).
  size_t receivedBytesHeld() const;

  // For tests and fuzzing: puts the engine in `state` over a connection number,
  // with the participant list, the session id and no network behind it.
  void setUpForTest(ConnectionState state, std::vector<Participant> const& participants, uint64_t connection);
  uint64_t connectionNumber() const { return m_connectionNumber; }
  size_t queuedFrames() const { return m_messageQueue.size(); }

  // Live engines, for tests of the deferred delete.
  static int instances();

 private:
  ~Impl();

  struct Task {
    std::function<void()> work;      // on the worker
    std::function<void()> refused;   // host's thread, when no worker could start
    bool needsIdentity = false;      // runs only in a drain that holds the identity
  };

  // What the client handed over, in arrival order: a chunk of the stream, or a
  // report of the client's state.
  struct Arrival {
    uint64_t connection;
    bool isReport;
    flow::NetClient::ConnectionState report;
    std::vector<unsigned char> chunk;
  };

  // A frame cut from the stream, or the mark where the stream became unusable.
  struct ReceivedFrame {
    uint64_t connection;
    bool unusable;
    PayloadHeader header;
    std::vector<unsigned char> payload;
  };

  // Runs `fn` as the engine's own step on the host's thread: a game callback
  // inside it may delete the Flow, which then completes when the step ends.
  void step(std::function<void()> const& fn);
  void post(std::function<void()> const& fn);
  void enqueue(Task const& task);
  void drain(bool identityHeld);
  // Queues an exchange with the router: `call` runs on the worker and returns the
  // reply's body; `onReply` gets the body, or `onFailure` the status and text of
  // the failure, in a step on the host's thread.
  void exchange(std::function<std::string()> const& call, std::function<void(std::string const&)> const& onReply,
                std::function<void(int, std::string const&)> const& onFailure);
  void finishDelete();
  bool deleting() const { return m_deleting; }

  // Binds the router requests of this create or join to the account signed in
  // now: after an account switch they are refused before anything is sent, and
  // the attempt ends as a network failure.
  void bindAccount();
  void setConnectionState(ConnectionState state, bool notify);
  void joinFlow(std::string const& flowId, JoinCallback const& done);
  void fetchFlowInfo(std::string const& flowId, JoinCallback const& done);
  void getSessionId(std::string const& flowId, JoinCallback const& done);
  void connect(JoinCallback const& done);
  void onConnectResult(uint64_t connection, flow::NetClient::ConnectionResponse const& response);
  void onClientState(uint64_t connection, flow::NetClient::ConnectionState state);
  void disconnectClient();
  void sendHandshake();
  void sendJoinFlowCallback(Response::ResultType result, std::string const& message);
  void sendMessage(FlowMessageType type, std::vector<unsigned char> const& payload, bool queueable);
  void flushQueue();
  // Cuts arrived chunks into frames and acts on reports whose turn has come (once
  // the frames received before them have been acted on).
  void arrive(Arrival&& arrival);
  void takeIn();
  void cutFrames(uint64_t connection, std::vector<unsigned char> const& chunk);
  // Hands the client back what the frame queue no longer holds of the stream.
  void releaseStream();
  // Frames of `type` are acted on as they are cut, not in the frame queue.
  static bool actedOnArrival(uint8_t type);
  void scheduleDelivery();
  // One update pass's share of the waiting frames.
  void deliverFrames();
  void parseReceivedPayload(PayloadHeader const& header, std::vector<unsigned char>& payload);
  void onResponse(std::vector<unsigned char> const& payload);
  void onNotification(FlowMessageType type, std::vector<unsigned char> const& payload);
  void onSwitchover(std::vector<unsigned char> const& payload);
  void sendSwitchoverAcknowledgement();
  void performTCPSwitchover();
  void connectionLost();
  void startPinging();
  void stopPinging();
  void pingServer();
  void checkNetworkStatus();
  bool isFlowConnectionValid(int64_t now) const;
  bool isFinal() const;
  std::string localAccountId() const;
  static Response responseFromFailure(int status, std::string const& message);

  Identity* const m_identity;          // the game's; host's thread only
  IdentityBase* const m_identityBase;  // its implementation, for the workers
  StateChangedHandler const m_connectionStateHandler;
  DataReceivedHandler m_dataReceivedHandler;
  ParticipantStateChangedHandler m_participantStateChangedHandler;
  JoinCallback m_joinFlowCallback;
  std::string m_account;  // of the create or join; empty: no account's (any token)

  flow::FrameReassembler m_reassembler;
  uint64_t m_streamConnection;  // the connection whose bytes m_reassembler holds
  size_t m_streamCut;           // bytes of m_streamConnection cut so far
  size_t m_streamReleased;      // of those, handed back to the client
  size_t m_streamQueued;        // of those, in m_frames
  std::deque<Arrival> m_arrivals;  // behind a report; the client's bytes in them count as held there
  std::deque<ReceivedFrame> m_frames;  // cut, not yet acted on
  size_t m_frameBytes;
  bool m_deliveryPosted;

  std::vector<Participant> m_participants;
  std::string m_flowId;
  std::string m_sessionId;
  std::string m_host;
  uint16_t m_port;
  ConnectionState m_state;
  bool m_switchoverInProgress;
  int32_t m_ttl;
  Timer m_pingTimer;
  Timer m_networkCheckTimer;
  flow::NetClient* m_netClient;  // owned
  uint64_t m_connectionNumber;   // of the latest connect; listeners name theirs
  std::deque<std::vector<unsigned char>> m_messageQueue;
  int64_t m_pingSentTimestampMillis;
  int64_t m_pingReceivedTimestampMillis;
  int64_t m_handshakeTimestampMillis;
  int64_t m_switchoverTimestampMillis;

  int m_stepDepth;  // engine steps on the host's stack
  bool m_deleting;  // deleteLater ran
  bool m_released;  // handed to the kit

  TaskQueue<Task> m_tasks;
  ServiceWorkers m_workers;  // released
};

}  // namespace vnt
