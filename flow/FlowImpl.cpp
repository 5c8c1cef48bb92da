/*
 * Runs one flow connection as a state machine: create or join fetches the flow and a session from
 * the router, connects to the relay, shakes hands and then carries game data, pings and
 * switchovers. Blocking work goes through a task queue to a worker, and its results come back
 * through post and step, which drop them once deletion has begun. Received bytes are cut into
 * frames; control frames are acted on at once, while data and participant notifications wait in a
 * queue that is delivered in portions. After a final state the instance refuses further create and
 * join calls.
 */
#include "flow/FlowImpl.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <exception>
#include <limits>
#include <memory>
#include <utility>

#include "core/AnswerOnThrow.h"
#include "core/CloudDetail.h"
#include "flow/FlowControlMessage.pb.h"
#include "flow/FlowRequest.h"
#include "identity/AccountBoundIdentity.h"
#include "identity/IdentityHold.h"
#include "lang/Log.h"
#include "lang/String.h"
#include "util/JSON.h"
#include "vnt/Body.h"
#include "vnt/Exception.h"
#include "vnt/HttpCloudClient.h"
#include "vnt/Identity.h"

namespace vnt {

namespace control = com::velko::qv::flowrouter::message::control;

namespace {

char const* const TAG = "FLOW";
int64_t const CONNECT_TIMEOUT_MILLIS = 10000;
int64_t const HANDSHAKE_TIMEOUT_MILLIS = 5000;
int64_t const PING_TIMEOUT_MILLIS = 10000;
int64_t const SWITCHOVER_TIMEOUT_MILLIS = 8000;
// A ping every 5 seconds against a limit of 10000 ms leaves room for a slow answer: with the last
// answer at second 0, the one to the ping of second 5 may take almost 5 seconds more.
int const PING_INTERVAL_SECONDS = 5;
int const NETWORK_CHECK_SECONDS = 1;
size_t const RECEIVE_LIMIT = VNT_FLOW_RECEIVE_LIMIT_BYTES;
size_t const FRAMES_PER_UPDATE = VNT_FLOW_FRAMES_PER_UPDATE;
char const* const NO_HANDSHAKE_ANSWER = "Response to handshake was never received.";
char const* const NOT_SIGNED_IN = "The account that called create or join is no longer signed in.";

std::atomic<int> s_instances(0);

// Milliseconds of the clock that drives vnt::Application::update.
int64_t now() { return detail::updateClockMillis(); }

template <class Message>
std::vector<unsigned char> encode(Message const& message) {
  // The buffer is sized first, as SerializeToArray writes into memory of the caller. A message
  // that encodes to nothing gives an empty vector, and the call is skipped.
  std::vector<unsigned char> bytes(message.ByteSizeLong());
  if (!bytes.empty()) message.SerializeToArray(bytes.data(), static_cast<int>(bytes.size()));
  return bytes;
}

// Decodes a whole message; false for bytes that do not decode or lack a required field.
template <class Message>
bool decode(Message& message, std::vector<unsigned char> const& payload) {
  // The partial parse accepts a message that lacks a required field, so IsInitialized has to make
  // that check separately.
  return message.ParsePartialFromArray(payload.data(), static_cast<int>(payload.size())) &&
         message.IsInitialized();
}

std::string parseErrorMessage(char const* step, std::string const& body, char const* error) {
  return std::string(step) + ": An error occurred while parsing the JSON: " + body + " | Error was: " + error;
}

// A router failure on the worker, as its status and text.
struct Failure {
  int status = -1;
  std::string message;
};

// Runs fn and turns an exception into a Failure. Exception is caught first because it carries a
// status; other standard exceptions get 0, which resultForStatus maps to ERROR_GENERAL. Anything
// else passes through and is answered by exchange.
template <class Fn>
bool runRequest(Fn const& fn, Failure& failure) {
  try {
    fn();
    return true;
  } catch (Exception const& e) {
    failure = Failure{e.getStatus(), e.what()};
  } catch (std::exception const& e) {
    failure = Failure{0, e.what()};
  }
  return false;
}

}  // namespace

// Splits "relay:7000" into host "relay" and port 7000. Both outputs are cleared first, so a bad
// text leaves no old value behind. With "relay:70000" or "relay:7a" the host is filled in but the
// port stays 0, so callers have to test both before connecting.
void parseIncomingEndpointString(std::string const& text, std::string& host, unsigned short& port) {
  host.clear();
  port = 0;
  if (text.empty()) return;
  std::vector<std::string> const pieces = lang::string::split(text, ":");
  if (pieces.empty()) return;
  host = pieces[0];
  if (pieces.size() < 2) return;
  std::string const& digits = pieces[1];
  // Five digits hold the largest port, 65535, and keep strtol far from overflow. The length counts
  // leading zeros too: "00080" is read as 80, "000080" is refused.
  if (digits.empty() || digits.size() > 5) return;
  for (char c : digits)
    if (c < '0' || c > '9') return;
  long const value = std::strtol(digits.c_str(), nullptr, 10);
  if (value >= 1 && value <= 65535) port = static_cast<unsigned short>(value);
}

long long millisecondsOf(long seconds) {
  // Whole seconds only: the JSON writer sends doubles, and the 64-bit maximum
  // itself would round up to 2^63 there and read back as negative.
  long long const limit = std::numeric_limits<long long>::max() / 1000;
  // Clamps in both directions before multiplying. The upper result, 9223372036854775000, becomes
  // 9223372036854774784 as a double, which is still below 2^63.
  if (seconds > limit) return limit * 1000;
  if (seconds < -limit) return -limit * 1000;
  // The cast comes before the multiplication: where long has 32 bits, 3000000 * 1000 would
  // overflow in that type.
  return static_cast<long long>(seconds) * 1000;
}

// Takes ownership of the client, whether passed in or created here; the destructor deletes it. The
// network check starts at once and runs for the whole life of the object, but does nothing until a
// connection reaches the handshake.
Flow::Impl::Impl(Identity* identity, StateChangedHandler const& onStateChanged, flow::NetClient* client)
    : m_identity(identity),
      m_identityBase(identity ? identity->getIdentityBase() : nullptr),
      m_connectionStateHandler(onStateChanged),
      m_streamConnection(0),
      m_streamCut(0),
      m_streamReleased(0),
      m_streamQueued(0),
      m_frameBytes(0),
      m_deliveryPosted(false),
      m_port(0),
      m_state(IDLE),
      m_switchoverInProgress(false),
      m_ttl(0),
      m_netClient(client ? client : new flow::NetClient(RECEIVE_LIMIT)),
      m_connectionNumber(0),
      m_pingSentTimestampMillis(0),
      m_pingReceivedTimestampMillis(0),
      m_handshakeTimestampMillis(0),
      m_switchoverTimestampMillis(0),
      m_stepDepth(0),
      m_deleting(false),
      m_released(false),
      m_workers(ServiceWorkers::RELEASED, TAG) {
  ++s_instances;
  m_pingTimer.setHandler([this] {
    step([this] {
      pingServer();
      // Each firing starts the timer again for the next ping, so cancelling it once in stopPinging
      // ends the whole series.
      m_pingTimer.start(PING_INTERVAL_SECONDS);
    });
  });
  m_networkCheckTimer.setHandler([this] {
    step([this] {
      checkNetworkStatus();
      // The check may call the join callback, and the game may destroy the Flow in it. deleteLater
      // has then cancelled this timer already, and starting it again would undo that.
      if (!m_deleting) m_networkCheckTimer.start(NETWORK_CHECK_SECONDS);
    });
  });
  m_networkCheckTimer.start(NETWORK_CHECK_SECONDS);
}

Flow::Impl::~Impl() {
  delete m_netClient;
  --s_instances;
}

int Flow::Impl::instances() { return s_instances.load(); }

// ---------------------------------------------------------------------------
// Steps, posting, the task queue and the deferred delete

void Flow::Impl::step(std::function<void()> const& fn) {
  // Wraps code that may call into the game, where the Flow can be destroyed. deleteLater then
  // finds a depth above 0 and leaves the release to the outermost step: depth 1, the handler
  // destroys the Flow, m_deleting is set, the depth falls to 0 here and finishDelete runs. Without
  // the counter the object could go away under the running handler.
  if (m_deleting) return;
  ++m_stepDepth;
  try {
    fn();
  } catch (...) {
    --m_stepDepth;
    // An exception must not skip a deletion requested inside fn, so this path does the same as the
    // normal one. No member is touched after finishDelete.
    if (m_stepDepth == 0 && m_deleting) finishDelete();
    throw;
  }
  --m_stepDepth;
  if (m_stepDepth == 0 && m_deleting) finishDelete();
}

void Flow::Impl::post(std::function<void()> const& fn) {
  // The deletion test in step happens when the posted function runs, not when it is posted. A
  // result already on its way when the Flow is destroyed is therefore dropped, and its callback is
  // not called.
  m_workers.post([this, fn] { step(fn); });
}

// Starts a worker only when push asks for one; otherwise the drain already under way takes the
// task. If no worker starts, the tasks handed back by refuse are answered through their refused
// function, and those without one, such as a disconnect, are dropped silently.
void Flow::Impl::enqueue(Task const& task) {
  if (!m_tasks.push(task)) return;
  bool started = false;
  try {
    // Every drain holds the identity's implementation when it can: tasks queued
    // behind the first one run in the same drain.
    started = startWithIdentity(m_workers, m_identityBase, [this] { drain(true); });
    // An identity being released (the game let it go first) still lets the
    // client's teardown run.
    if (!started && !task.needsIdentity) started = m_workers.start([this] { drain(false); });
  } catch (std::exception const& e) {
    LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "[%p] No worker: %s", static_cast<void*>(this), e.what());
  }
  if (started) return;
  for (Task const& t : m_tasks.refuse())
    if (t.refused) post(t.refused);
}

// Runs the queued tasks one after the other on the worker. Without a held identity, a router
// request is answered as refused while a connect or disconnect still runs, because those set
// needsIdentity to false.
void Flow::Impl::drain(bool identityHeld) {
  m_tasks.drain([this, identityHeld](Task const& task) {
    if (task.needsIdentity && !identityHeld) {
      if (task.refused) post(task.refused);
      return;
    }
    task.work();
  });
}

// Runs a router call on the worker and posts its outcome: onReply with the body, or onFailure with
// a status and a text. `call` runs off the host's thread, so callers capture copies of the account
// and request instead of reading members there. Status -1 means that no worker started, 0 an
// exception without a status.
void Flow::Impl::exchange(std::function<std::string()> const& call,
                          std::function<void(std::string const&)> const& onReply,
                          std::function<void(int, std::string const&)> const& onFailure) {
  enqueue(Task{[this, call, onReply, onFailure] {
                 std::string reply;
                 Failure failure;
                 // One of no std type (a game's log listener may throw anything):
                 // answered as any other failure; the kit logs it.
                 auto const unknown = [this, onFailure] { post([onFailure] { onFailure(0, "Unknown exception"); }); };
                 bool const done = answerOnThrow(unknown, [&] { return runRequest([&] { reply = call(); }, failure); });
                 if (!done) {
                   post([onFailure, failure] { onFailure(failure.status, failure.message); });
                   return;
                 }
                 post([onReply, reply] { onReply(reply); });
               },
               [onFailure] { onFailure(-1, "No worker could start"); }, true});
}

// Begins the deletion; the order matters. m_deleting goes up first, so that steps posted earlier
// do nothing, then the timers and the client's listeners are silenced, and only then is the
// remaining work looked at.
void Flow::Impl::deleteLater() {
  m_deleting = true;
  m_networkCheckTimer.cancel();
  m_pingTimer.cancel();
  // The host's thread no longer tears the client down on the server's close: the
  // teardown below, or the destructor, does.
  m_netClient->stopListening();
  flow::NetClient::ConnectionState const clientState = m_netClient->getConnectionState();
  // A busy queue counts as well as a connected client: a connect still running could succeed after
  // its state was read above, and would then leave an open connection behind.
  bool const busy = m_tasks.clear();
  if (busy || clientState == flow::NetClient::CONNECTED) {
    // After a connect still running, if any: the client's threads end on a worker.
    enqueue(Task{[this] { m_netClient->disconnect(); }, nullptr, false});
  }
  // Inside a step the release is left to step itself, since the code that called the game's
  // handler still has to return through this object.
  if (m_stepDepth == 0) finishDelete();
}

void Flow::Impl::finishDelete() {
  // Makes the release happen once, whichever path comes here first.
  if (m_released) return;
  m_released = true;
  Impl* const self = this;
  m_workers.release([self] { delete self; });
}

// ---------------------------------------------------------------------------
// States

Flow::ConnectionStateType Flow::Impl::publicState(ConnectionState state) {
  // Folds the internal states into those the game sees. Connecting and waiting for the handshake
  // are both CONNECTING, and the three final states are all DISCONNECTED, so moving within such a
  // group is no change for the game.
  switch (state) {
    case CONNECTION_IN_PROGRESS:
    case CONNECTED_HANDSHAKE_PENDING:
      return CONNECTING;
    case CONNECTED_HANDSHAKE_DONE:
      return CONNECTED;
    case CONNECTION_FAILED:
    case CLOSED:
    case CONNECTION_LOST:
      return DISCONNECTED;
    case UNINITIALIZED:
    case IDLE:
    default:
      return NOT_CONNECTED;
  }
}

Flow::ConnectionStateType Flow::Impl::getUserConnectionState() const { return publicState(m_state); }

// A final state admits no new attempt. IDLE is not among them: a failed create request or flow
// lookup returns there, and the same instance may try again.
bool Flow::Impl::isFinal() const {
  return m_state == CONNECTION_FAILED || m_state == CLOSED || m_state == CONNECTION_LOST;
}

// Changes the state at once, but reports it only when the public state differs and `notify` is
// set. CONNECTION_FAILED followed by CONNECTION_LOST thus gives one DISCONNECTED report, not two.
void Flow::Impl::setConnectionState(ConnectionState state, bool notify) {
  if (state == m_state) return;
  ConnectionStateType const before = publicState(m_state);
  m_state = state;
  ConnectionStateType const after = publicState(state);
  if (after != before && notify && m_connectionStateHandler) {
    // The handler is copied and posted instead of called here, so it runs in a step of its own,
    // after the code that changed the state has finished its remaining updates.
    StateChangedHandler const handler = m_connectionStateHandler;
    post([handler, after] { handler(after); });
  }
}

// -1 stands for a request that got no worker or whose exception carried that status. Statuses
// without a case, including the 0 of plain exceptions, become ERROR_GENERAL.
Flow::Response::ResultType Flow::Impl::resultForStatus(int status) {
  switch (status) {
    case -1:
      return Response::ERROR_NETWORK;
    case 403:
      return Response::ERROR_ACCESS_DENIED;
    case 404:
      return Response::ERROR_INVALID_FLOW_ID;
    default:
      return Response::ERROR_GENERAL;
  }
}

Flow::Response Flow::Impl::responseFromFailure(int status, std::string const& message) {
  return Response(message, resultForStatus(status));
}

// Explains why a create or join is refused in the given state. Callers test for IDLE first, since
// that state would fall into the default branch and be described as invalid.
Flow::Response Flow::Impl::getGuardResponse(ConnectionState state) {
  switch (state) {
    case CLOSED:
    case CONNECTION_LOST:
      return Response(
          "This instance has already been used to connect to a flow. A new Flow instance is needed to continue.",
          Response::ERROR_INSTANCE_ALREADY_USED);
    case CONNECTION_FAILED:
      return Response(
          "This instance has already been used in a connection attempt and cannot be used again. Create a new "
          "instance to connect to another flow.",
          Response::ERROR_INSTANCE_ALREADY_USED);
    case CONNECTION_IN_PROGRESS:
    case CONNECTED_HANDSHAKE_PENDING:
    case CONNECTED_HANDSHAKE_DONE:
      return Response("This instance is currently connecting or already connected to a flow.",
                      Response::ERROR_ALREADY_CONNECTED);
    default:
      return Response("This instance is currently in an invalid state. This is surely a bug.",
                      Response::ERROR_GENERAL);
  }
}

// Remembers the account once per create or join. The requests that follow copy m_account, so those
// of one attempt name the same account even if the identity changes in between.
void Flow::Impl::bindAccount() {
  m_account = m_identityBase ? signedInAccount(*m_identityBase) : std::string();
}

std::string Flow::Impl::localAccountId() const { return m_identity ? m_identity->getSharedAccountId() : std::string(); }

// The local account is filtered out of the returned copy only. It has to stay in m_participants,
// because the relay names participants by their index in that list.
std::vector<Flow::Participant> Flow::Impl::getParticipants() const {
  std::string const local = localAccountId();
  std::vector<Participant> out;
  for (Participant const& p : m_participants)
    if (p.accountId != local) out.push_back(p);
  return out;
}

// ---------------------------------------------------------------------------
// create and join: the router steps

namespace {

// "." and ".." would name another path; an empty id names none.
bool usableFlowId(std::string const& flowId) { return !flowId.empty() && flowId != "." && flowId != ".."; }

// Builds the path below one flow: the id "abc" with the rest "/session" gives "flow/abc/session".
FlowRequest flowPathRequest(std::string const& flowId, std::string const& rest) {
  FlowRequest request("flow/" + flowSegment(flowId) + rest);
  request << JsonBody(util::JSON());
  return request;
}

}  // namespace

// Asks the router for a new flow and goes on to join it. The state leaves IDLE before the request
// starts, so a second create or join made meanwhile is refused as already connecting.
void Flow::Impl::create(std::vector<std::string> const& accountIds, long ttl, CreateCallback const& done) {
  if (m_state != IDLE) {
    Response guard = getGuardResponse(m_state);
    guard.message = "Flow creation failed. " + guard.message;
    // Posted, so that `done` does not run while the caller is still inside create.
    if (done) post([done, guard] { done(guard, std::string()); });
    return;
  }
  setConnectionState(CONNECTION_IN_PROGRESS, true);
  bindAccount();

  util::JSON body;
  // The parameter is in seconds and the router gets milliseconds: 60 is sent as 60000.
  body["ttl"] = millisecondsOf(ttl);
  std::vector<util::JSON> participants;
  for (std::string const& id : accountIds) participants.push_back(util::JSON(id));
  body["participants"] = participants;
  FlowRequest request("flow");
  request << JsonBody(body);

  IdentityBase* const identity = m_identityBase;
  std::string const account = m_account;
  exchange(
      [identity, account, request] {
        AccountBoundIdentity bound(*identity, account, NOT_SIGNED_IN);
        HttpCloudClient client;
        return client.post(bound, request, IdentityBase::TOKEN_MODE_ACCOUNT, false).body;
      },
      [this, done](std::string const& reply) {
        std::string flowId;
        try {
          util::JSON json;
          json.parse(reply);
          flowId = json.getString("flowId");
          if (!usableFlowId(flowId)) throw Exception("\"flowId\" names no flow");
        } catch (std::exception const& e) {
          // Nothing has been connected yet, so the instance returns to IDLE and can be used for
          // another create or join.
          setConnectionState(IDLE, true);
          std::string const message = parseErrorMessage("create", reply, e.what());
          LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "%s", message.c_str());
          if (done) done(Response(message, Response::ERROR_GENERAL), std::string());
          return;
        }
        // `done` gets the flow id even when the join fails: the flow exists by then, and the game
        // can still use its id.
        joinFlow(flowId, [done, flowId](Response const& response) {
          if (done) done(response, flowId);
        });
      },
      [this, done](int status, std::string const& message) {
        setConnectionState(IDLE, true);
        LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Failed to create flow: %s. HTTP request returned %d",
                 message.c_str(), status);
        if (done) done(responseFromFailure(status, message), std::string());
      });
}

void Flow::Impl::join(std::string const& flowId, JoinCallback const& done) {
  // The id is checked only in IDLE, so an instance already in use reports that first, whatever id
  // it was given. The refusal leaves the state alone, and a join with a usable id can follow.
  if (m_state == IDLE && !usableFlowId(flowId)) {
    Response const refusal("Attempt to join flow without specifying a flow Id.", Response::ERROR_INVALID_FLOW_ID);
    if (done) post([done, refusal] { done(refusal); });
    return;
  }
  if (m_state != IDLE) {
    Response guard = getGuardResponse(m_state);
    guard.message = "Failed to join flow with ID: " + flowId + ". " + guard.message;
    if (done) post([done, guard] { done(guard); });
    return;
  }
  setConnectionState(CONNECTION_IN_PROGRESS, true);
  bindAccount();
  joinFlow(flowId, done);
}

// Chains the three steps of a join: flow info, session, relay connection. Each starts from the
// answer to the one before, and a failed step has set the state itself before it reports. The null
// test for `done` is made here, because fetchFlowInfo and getSessionId call theirs without one.
void Flow::Impl::joinFlow(std::string const& flowId, JoinCallback const& done) {
  fetchFlowInfo(flowId, [this, done](Response const& info) {
    if (info.result != Response::SUCCESS) {
      if (done) done(info);
      return;
    }
    getSessionId(m_flowId, [this, done](Response const& session) {
      if (session.result != Response::SUCCESS) {
        if (done) done(session);
        return;
      }
      connect(done);
    });
  });
}

void Flow::Impl::fetchFlowInfo(std::string const& flowId, JoinCallback const& done) {
  FlowRequest const request = flowPathRequest(flowId, std::string());
  IdentityBase* const identity = m_identityBase;
  std::string const account = m_account;
  exchange(
      [identity, account, request] {
        AccountBoundIdentity bound(*identity, account, NOT_SIGNED_IN);
        HttpCloudClient client;
        return client.get(bound, request, IdentityBase::TOKEN_MODE_ACCOUNT).body;
      },
      [this, flowId, done](std::string const& reply) {
        // The reply is read into locals and stored only when all of it was read, so a reply that
        // fails halfway leaves the members as they were.
        std::vector<Participant> participants;
        std::string host;
        unsigned short port = 0;
        int32_t ttl = 0;
        try {
          util::JSON json;
          json.parse(reply);
          // A bad address does not fail this step: it leaves the host empty or the port at 0, and
          // the connect task then reports that there is no usable relay address.
          parseIncomingEndpointString(json.getString("address"), host, port);
          ttl = static_cast<int32_t>(json.getInt64("ttl"));
          // The order of the reply is kept, because notifications and recipient lists refer to a
          // participant by this index. Everyone starts as NOT_CONNECTED until the relay announces
          // them.
          for (util::JSON const& entry : json.getArray("participants"))
            participants.push_back(Participant(entry.getString("accountId"), NOT_CONNECTED));
        } catch (std::exception const& e) {
          setConnectionState(IDLE, true);
          std::string const message = parseErrorMessage("fetchFlowInfo", reply, e.what());
          LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "%s", message.c_str());
          done(Response(message, Response::ERROR_GENERAL));
          return;
        }
        m_flowId = flowId;
        m_participants = participants;
        m_host = host;
        m_port = port;
        m_ttl = ttl;
        done(Response());
      },
      [this, done](int status, std::string const& message) {
        setConnectionState(IDLE, true);
        LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "%s", message.c_str());
        done(responseFromFailure(status, message));
      });
}

// Fetches the session id that the handshake presents. Unlike in fetchFlowInfo, a failure here ends
// in CONNECTION_FAILED, which is final, so another try needs a new instance.
void Flow::Impl::getSessionId(std::string const& flowId, JoinCallback const& done) {
  FlowRequest const request = flowPathRequest(flowId, "/session");
  IdentityBase* const identity = m_identityBase;
  std::string const account = m_account;
  exchange(
      [identity, account, request] {
        AccountBoundIdentity bound(*identity, account, NOT_SIGNED_IN);
        HttpCloudClient client;
        return client.get(bound, request, IdentityBase::TOKEN_MODE_ACCOUNT).body;
      },
      [this, done](std::string const& reply) {
        try {
          util::JSON json;
          json.parse(reply);
          // Kept beyond the first handshake: a switchover reconnects without asking the router and
          // presents the same id to the new relay.
          m_sessionId = json.getString("sessionId");
        } catch (std::exception const& e) {
          setConnectionState(CONNECTION_FAILED, true);
          std::string const message = parseErrorMessage("getSessionId", reply, e.what());
          LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "%s", message.c_str());
          done(Response(message, Response::ERROR_GENERAL));
          return;
        }
        done(Response());
      },
      [this, done](int status, std::string const& message) {
        setConnectionState(CONNECTION_FAILED, true);
        LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "%s", message.c_str());
        done(responseFromFailure(status, message));
      });
}

// ---------------------------------------------------------------------------
// The relay connection

void Flow::Impl::connect(JoinCallback const& done) {
  // Numbers the attempt. Listeners and results carry the number, so whatever arrives late from an
  // earlier connection can be told apart from the current one.
  uint64_t const connection = ++m_connectionNumber;
  std::string const host = m_host;
  uint16_t const port = m_port;
  // From here until the handshake is answered, every end of the attempt answers `done`.
  m_joinFlowCallback = done;
  // Both listeners only post, which moves their work into a step. Reports and data then enter the
  // same arrival queue, so the end of a connection does not overtake the bytes received before it.
  flow::NetClient::StateListener const onState = [this, connection](flow::NetClient::ConnectionState state) {
    post([this, connection, state] { arrive(Arrival{connection, true, state, std::vector<unsigned char>()}); });
  };
  flow::NetClient::DataListener const onData = [this, connection](std::vector<unsigned char> const& chunk) {
    post([this, connection, chunk] { parseReceivedData(connection, chunk); });
  };
  enqueue(Task{[this, connection, host, port, onState, onData] {
                 flow::NetClient::ConnectionResponse response;
                 // Without a usable address no connection is tried; the response keeps its default
                 // result and goes the same way as a failed connect.
                 if (!host.empty() && port != 0) {
                   LANG_LOG("", lang::log::PRIORITY_DEBUG, "Connecting to %s:%d", host.c_str(), port);
                   response = m_netClient->connect(host, port, CONNECT_TIMEOUT_MILLIS, onState, onData);
                 } else {
                   response.message = "no usable relay address";
                 }
                 post([this, connection, response] { onConnectResult(connection, response); });
               },
               [this, connection] {
                 flow::NetClient::ConnectionResponse response;
                 response.message = "no worker could start";
                 onConnectResult(connection, response);
               },
               false});
}

void Flow::Impl::onConnectResult(uint64_t connection, flow::NetClient::ConnectionResponse const& response) {
  if (connection != m_connectionNumber) {
    // A newer connect started only after this connection was torn down; the
    // client now belongs to the newer one.
    return;
  }
  if (isFinal()) {
    // The attempt was given up meanwhile: a late connection is closed again.
    if (response.result == 1) disconnectClient();
    return;
  }
  if (response.result == 1) {
    // Not reported: on a first connect the public state stays CONNECTING, and during a switchover
    // the game is not told of the detour.
    setConnectionState(CONNECTED_HANDSHAKE_PENDING, false);
    m_handshakeTimestampMillis = now();
    // The handshake is sent from here and not from onClientState, which may see the same
    // connection first. That way each successful connect sends one.
    sendHandshake();
    return;
  }
  setConnectionState(CONNECTION_FAILED, true);
  std::string const message = "Connection error: " + response.message;
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "%s", message.c_str());
  // A failed switchover has no waiting join to answer, because performTCPSwitchover passes an
  // empty callback. It ends as CONNECTION_LOST instead; both states are DISCONNECTED to the game,
  // so it hears of one change.
  if (m_switchoverInProgress) {
    LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Failed to connect to new server after switchover: %s",
             response.message.c_str());
    m_switchoverInProgress = false;
    setConnectionState(CONNECTION_LOST, true);
    return;
  }
  sendJoinFlowCallback(Response::ERROR_NETWORK, message);
}

void Flow::Impl::onClientState(uint64_t connection, flow::NetClient::ConnectionState state) {
  if (connection != m_connectionNumber) return;
  if (state == flow::NetClient::CONNECTED) {
    // During a switchover the state is still CONNECTED_HANDSHAKE_DONE when the new relay connects.
    // This branch leaves it alone, and onConnectResult makes the change.
    if (m_state != CONNECTED_HANDSHAKE_PENDING && m_state != CONNECTED_HANDSHAKE_DONE && !isFinal()) {
      setConnectionState(CONNECTED_HANDSHAKE_PENDING, false);
      m_handshakeTimestampMillis = now();
    }
    return;
  }
  if (state != flow::NetClient::DISCONNECTED || m_state == CLOSED || m_state == CONNECTION_LOST) return;
  stopPinging();
  // After a switchover request, the end of the old connection is the signal to connect to the new
  // address. For a request at 1000 ms, a connection that drops during the handshake at 9000 ms or
  // later ends the attempt instead of starting another.
  if (m_switchoverInProgress && !isFinal()) {
    if (m_state == CONNECTED_HANDSHAKE_PENDING && now() >= m_switchoverTimestampMillis + SWITCHOVER_TIMEOUT_MILLIS) {
      // Each reconnect restarts the handshake's clock: a new relay that drops
      // every connection would otherwise keep the engine reconnecting for good.
      LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "[%p] Switchover not finished in time. Disconnecting...",
               static_cast<void*>(this));
      connectionLost();
      return;
    }
    LANG_LOG(TAG, lang::log::PRIORITY_INFO, "Switching over...");
    performTCPSwitchover();
    return;
  }
  if (m_state == CONNECTION_IN_PROGRESS || m_state == CONNECTED_HANDSHAKE_PENDING) {
    // Ended before the handshake was accepted: the attempt failed, and a create
    // or join still waiting hears it now.
    LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "[%p] The relay ended the connection during the handshake.",
             static_cast<void*>(this));
    setConnectionState(CONNECTION_FAILED, true);
    sendJoinFlowCallback(Response::ERROR_NETWORK, NO_HANDSHAKE_ANSWER);
    return;
  }
  setConnectionState(CONNECTION_LOST, true);
}

void Flow::Impl::disconnectClient() {
  // The teardown joins the client's threads: off the host's thread.
  enqueue(Task{[this] { m_netClient->disconnect(); }, nullptr, false});
}

// Sets the final state without waiting for the teardown, which is only queued. The client's own
// DISCONNECTED report then finds CONNECTION_LOST and is ignored.
void Flow::Impl::connectionLost() {
  disconnectClient();
  stopPinging();
  m_switchoverInProgress = false;
  setConnectionState(CONNECTION_LOST, true);
}

void Flow::Impl::sendHandshake() {
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Sending Handshake...");
  control::HandshakeRequestMessage message;
  message.set_sessionid(m_sessionId);
  // Not queueable: the queue is flushed only after the handshake is accepted, so a queued
  // handshake would wait for its own answer.
  sendMessage(HANDSHAKE_REQUEST, encode(message), false);
}

void Flow::Impl::sendJoinFlowCallback(Response::ResultType result, std::string const& message) {
  if (!m_joinFlowCallback) return;
  JoinCallback callback;
  // The callback is taken out before it is called, so a later end of the same attempt finds
  // nothing to answer. A switchover leaves it empty, and this method does nothing.
  callback.swap(m_joinFlowCallback);
  callback(Response(message, result));
}

// ---------------------------------------------------------------------------
// Sending

void Flow::Impl::send(std::vector<unsigned char> const& bytes) { sendMessage(DATA, bytes, true); }

// Translates account ids into the indexes the relay uses: with participants a, b, c, the list c, a
// is sent as 2, 0. Ids not in the flow are skipped. The message is queueable like data, so it
// keeps its place between the data sent before and after it.
void Flow::Impl::setRecipients(std::vector<std::string> const& accountIds) {
  control::SetRecipientsRequestMessage message;
  for (std::string const& id : accountIds) {
    for (size_t i = 0; i < m_participants.size(); ++i) {
      if (m_participants[i].accountId == id) {
        message.add_participantid(static_cast<int32_t>(i));
        break;
      }
    }
  }
  sendMessage(SET_RECIPIENTS_REQUEST, encode(message), true);
}

void Flow::Impl::clearRecipients() { setRecipients(std::vector<std::string>()); }

// Frames data and recipient lists for ordered delivery, holding them back when `queueable` is set
// and the connection is not ready. Handshakes, pings and acknowledgements pass false, because they
// must go out while game data waits.
void Flow::Impl::sendMessage(FlowMessageType type, std::vector<unsigned char> const& payload, bool queueable) {
  if (queueable) {
    // Nothing more leaves an ended connection.
    if (isFinal()) return;
    // Game data waits for an accepted handshake, and keeps its order behind frames
    // held back earlier.
    if (!m_messageQueue.empty() || m_switchoverInProgress || m_state != CONNECTED_HANDSHAKE_DONE) {
      m_messageQueue.push_back(buildFrame(type, payload));
      return;
    }
  }
  m_netClient->send(buildFrame(type, payload));
}

// Sends the frames held back, oldest first. Each is removed after its send, as the client is given
// a reference into the queue.
void Flow::Impl::flushQueue() {
  while (!m_messageQueue.empty()) {
    m_netClient->send(m_messageQueue.front());
    m_messageQueue.pop_front();
  }
}

// ---------------------------------------------------------------------------
// Receiving

void Flow::Impl::parseReceivedData(uint64_t connection, std::vector<unsigned char> const& chunk) {
  arrive(Arrival{connection, false, flow::NetClient::NOT_CONNECTED, chunk});
}

// The common entrance for client reports and received chunks. One queue for both keeps their
// order; what can be handled now is taken in, and the frames left over get a delivery.
void Flow::Impl::arrive(Arrival&& arrival) {
  m_arrivals.push_back(std::move(arrival));
  takeIn();
  scheduleDelivery();
}

// Adds up the bytes the client holds and those of the queued frames without counting any twice. If
// the client holds 500 and the frames 300, of which 200 belong to the current stream, the sum is
// 500 + 300 - 200 = 600.
size_t Flow::Impl::receivedBytesHeld() const {
  // The client still counts the queued frames of the stream it delivers now.
  size_t const counted = m_streamConnection == m_connectionNumber ? std::min(m_streamQueued, m_frameBytes) : 0;
  return m_netClient->heldReceived() + m_frameBytes - counted;
}

// Notifications wait with the data so that a join or leave keeps its position among the messages.
// Unknown types count as control frames, and parseReceivedPayload logs and drops them.
bool Flow::Impl::actedOnArrival(uint8_t type) {
  return type != DATA && type != JOIN_FLOW_NOTIFICATION && type != LEFT_FLOW_NOTIFICATION;
}

void Flow::Impl::takeIn() {
  // Chunks are cut at once even while frames wait, but a report stops the loop until the frame
  // queue is empty, and the arrivals behind it wait too. Deletion is tested on each round, since
  // handling an arrival can call the game.
  while (!m_arrivals.empty() && !m_deleting) {
    if (m_arrivals.front().isReport) {
      // The frames received before the report are acted on first.
      if (!m_frames.empty()) return;
      Arrival const report = std::move(m_arrivals.front());
      m_arrivals.pop_front();
      onClientState(report.connection, report.report);
      continue;
    }
    Arrival const arrival = std::move(m_arrivals.front());
    m_arrivals.pop_front();
    cutFrames(arrival.connection, arrival.chunk);
  }
}

void Flow::Impl::cutFrames(uint64_t connection, std::vector<unsigned char> const& chunk) {
  // Chunks of an older connection are dropped, as its stream state has already been replaced.
  if (connection < m_streamConnection) return;
  if (connection != m_streamConnection) {
    // A new connection: bytes left over from the last one belong to no frame.
    m_reassembler.reset();
    m_streamConnection = connection;
    m_streamCut = 0;
    m_streamReleased = 0;
    m_streamQueued = 0;
  }
  // Counted before the test for an ended stream, so that dropped bytes are given back to the
  // client as well and do not stay charged against its limit.
  m_streamCut += chunk.size();
  if (isFinal() || m_reassembler.failed()) {
    releaseStream();
    return;
  }
  // Control frames are collected here and handled after the feed, so that no handler runs while
  // the reassembler is still working. The name hides the `control` namespace inside this method.
  std::vector<ReceivedFrame> control;
  bool const usable = m_reassembler.feed(
      chunk.data(), chunk.size(),
      [this, connection, &control](PayloadHeader const& header, std::vector<unsigned char>& payload) {
        if (actedOnArrival(header.messageType)) {
          control.push_back(ReceivedFrame{connection, false, header, std::move(payload)});
          return;
        }
        // Counts the header too, since the client counts raw stream bytes. deliverFrames subtracts
        // the same sum when the frame leaves the queue.
        size_t const bytes = PayloadHeader::SIZE + payload.size();
        m_frameBytes += bytes;
        m_streamQueued += bytes;
        m_frames.push_back(ReceivedFrame{connection, false, header, std::move(payload)});
      });
  // The frames before the oversized one are acted on first.
  if (!usable) m_frames.push_back(ReceivedFrame{connection, true, PayloadHeader(), std::vector<unsigned char>()});
  releaseStream();
  // Ping answers, responses and switchover orders do not wait behind the data.
  for (ReceivedFrame& frame : control) {
    // Each frame can end the connection or lead the game to destroy the Flow; the rest of the
    // batch is then dropped.
    if (m_deleting || isFinal()) break;
    parseReceivedPayload(frame.header, frame.payload);
  }
}

void Flow::Impl::releaseStream() {
  // The client's count belongs to its newest connection, so bytes of an older stream must not be
  // released against it.
  if (m_streamConnection != m_connectionNumber) return;
  // Every byte cut but those of frames still queued; a frame completed from
  // bytes released earlier only delays the next release.
  size_t const releasable = m_streamCut - std::min(m_streamQueued, m_streamCut);
  // With 1000 bytes cut, 300 queued and 500 released, 700 are releasable and 200 are given back
  // now. If a frame of 800 bytes is then queued from the same bytes, only 200 are releasable, and
  // nothing happens until the figure passes 700 again.
  if (releasable <= m_streamReleased) return;
  m_netClient->releaseReceived(releasable - m_streamReleased);
  m_streamReleased = releasable;
}

void Flow::Impl::scheduleDelivery() {
  // Keeps at most one delivery posted, however many chunks arrive before it runs.
  if (m_deliveryPosted || m_frames.empty() || m_deleting) return;
  m_deliveryPosted = true;
  post([this] { deliverFrames(); });
}

// Hands a limited number of frames to their handlers and posts itself again for the rest, so a
// burst of data does not occupy a single update. The flag is cleared first; otherwise
// scheduleDelivery at the end would take this run for one still pending.
void Flow::Impl::deliverFrames() {
  m_deliveryPosted = false;
  for (size_t n = 0; n < FRAMES_PER_UPDATE && !m_deleting; ++n) {
    // An empty frame queue may be what a report was waiting for, so the arrivals get their turn
    // before the loop gives up.
    if (m_frames.empty()) takeIn();
    if (m_frames.empty() || m_deleting) break;
    ReceivedFrame frame = std::move(m_frames.front());
    m_frames.pop_front();
    if (!frame.unusable) {
      size_t const bytes = PayloadHeader::SIZE + frame.payload.size();
      m_frameBytes -= bytes;
      // The stream counter restarted with the newest connection, so a frame left from an older one
      // is taken off the total only.
      if (frame.connection == m_streamConnection) m_streamQueued -= bytes;
    }
    if (frame.unusable) {
      // The marker of an oversized frame ends only the connection it came from. It adds nothing to
      // the byte counts, hence the test before they are reduced.
      if (frame.connection == m_connectionNumber && !isFinal()) {
        LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "[%p] Frame above %u bytes announced. Disconnecting...",
                 static_cast<void*>(this), m_reassembler.maxPayload());
        connectionLost();
      }
      continue;
    }
    // Frames behind the end of a connection are discarded, but their bytes have been taken off the
    // counts above.
    if (isFinal()) continue;
    ConnectionStateType const before = getUserConnectionState();
    parseReceivedPayload(frame.header, frame.payload);
    // A reported change reaches the game before the frames behind it.
    if (getUserConnectionState() != before) break;
  }
  // Bytes are released after the handlers have run, so a slow game holds the client to its receive
  // limit instead of letting the queue grow.
  releaseStream();
  takeIn();
  scheduleDelivery();
}

// Sends a frame to its handler if the state allows it. Data, notifications and switchover requests
// count only after an accepted handshake; before that they are logged and dropped. Responses go
// through in any state, and onResponse checks them itself.
void Flow::Impl::parseReceivedPayload(PayloadHeader const& header, std::vector<unsigned char>& payload) {
  // Any version and any reserved bits: the frame is read by its type.
  uint8_t const type = header.messageType;
  switch (type) {
    case RESPONSE:
      onResponse(payload);
      return;
    case DATA:
      if (m_state == CONNECTED_HANDSHAKE_DONE) {
        if (m_dataReceivedHandler) {
          // A copy: the handler may replace itself.
          DataReceivedHandler const handler = m_dataReceivedHandler;
          // The game may destroy the Flow in this call; the enclosing step keeps the object alive,
          // and the delivery loop tests m_deleting afterwards.
          handler(payload);
        }
        return;
      }
      break;
    case JOIN_FLOW_NOTIFICATION:
    case LEFT_FLOW_NOTIFICATION:
      if (m_state == CONNECTED_HANDSHAKE_DONE) {
        onNotification(static_cast<FlowMessageType>(type), payload);
        return;
      }
      break;
    case SWITCHOVER_REQUEST:
      if (m_state == CONNECTED_HANDSHAKE_DONE) {
        onSwitchover(payload);
        return;
      }
      break;
    default:
      break;
  }
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "[%p] Message of type: %d ignored.", static_cast<void*>(this), type);
}

void Flow::Impl::onResponse(std::vector<unsigned char> const& payload) {
  control::ResponseMessage message;
  // Parsed partially on purpose: an answer that lacks a required field can still name its request,
  // so a broken handshake answer fails the attempt at once instead of being dropped.
  bool const parsed = message.ParsePartialFromArray(payload.data(), static_cast<int>(payload.size()));
  bool const complete = parsed && message.IsInitialized();
  uint32_t const answers = parsed && message.has_requestmessagetype() ? message.requestmessagetype() : 0;

  if (answers == static_cast<uint32_t>(HANDSHAKE_REQUEST) && m_state == CONNECTED_HANDSHAKE_PENDING) {
    if (complete && message.statuscode() == control::ResponseMessage::SUCCESS) {
      LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "[%p] Server handshake was successful: %d", static_cast<void*>(this),
               static_cast<int>(message.statuscode()));
      bool const switchover = m_switchoverInProgress;
      // After a switchover the return to CONNECTED is not reported, just as leaving it was not.
      setConnectionState(CONNECTED_HANDSHAKE_DONE, !switchover);
      m_switchoverInProgress = false;
      startPinging();
      // Runs before the join callback, so frames held back during the handshake leave first and a
      // send made inside the callback follows them directly.
      flushQueue();
      sendJoinFlowCallback(Response::SUCCESS, std::string());
      return;
    }
    // An answer without a known status is no acceptance.
    int const code = parsed && message.has_statuscode() ? static_cast<int>(message.statuscode()) : -1;
    std::string const description = parsed ? message.description() : std::string();
    std::string const text = "The server handshake failed: (" + std::to_string(code) + ") " + description;
    LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "The server handshake failed: %d", code);
    // The game was already connected, so a refusal by the new relay means a lost connection and
    // not a failed join.
    if (m_switchoverInProgress) {
      LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Connection error: %s", text.c_str());
      connectionLost();
      return;
    }
    // Answers the waiting join but leaves the state pending. The relay's close or the network
    // check ends it later, and finds the callback already taken, so `done` is not called twice.
    sendJoinFlowCallback(code == control::ResponseMessage::INVALID_SESSION ? Response::ERROR_INVALID_SESSION
                                                                            : Response::ERROR_GENERAL,
                         text);
    return;
  }
  if (!complete) {
    LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "[%p] Undecodable response dropped.", static_cast<void*>(this));
    return;
  }
  if (answers == static_cast<uint32_t>(SET_RECIPIENTS_REQUEST) && m_state == CONNECTED_HANDSHAKE_DONE) {
    // A refused recipient list is only logged; setRecipients has no callback that could report it
    // to the game.
    if (message.statuscode() != control::ResponseMessage::SUCCESS)
      LANG_LOG(TAG, lang::log::PRIORITY_DEBUG,
               "Set recipients failed (Error code: %d). Some messages might have been delivered to incorrect "
               "recipients!",
               static_cast<int>(message.statuscode()));
    return;
  }
  if (answers == static_cast<uint32_t>(PING_REQUEST) && m_state == CONNECTED_HANDSHAKE_DONE) {
    // The network check measures the age of the last answer from this time.
    m_pingReceivedTimestampMillis = now();
    return;
  }
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "[%p] Response message responding to message type: %d ignored.",
           static_cast<void*>(this), static_cast<int>(answers));
}

void Flow::Impl::onNotification(FlowMessageType type, std::vector<unsigned char> const& payload) {
  int32_t participant = -1;
  bool ok;
  if (type == JOIN_FLOW_NOTIFICATION) {
    control::JoinFlowNotificationMessage message;
    ok = decode(message, payload);
    if (ok) participant = message.participantid();
  } else {
    control::LeftFlowNotificationMessage message;
    ok = decode(message, payload);
    if (ok) participant = message.participantid();
  }
  // The relay sends an index, which is checked before use: with three participants 0 to 2 are
  // accepted, while -1 and 3 are logged and ignored.
  if (!ok || participant < 0 || static_cast<size_t>(participant) >= m_participants.size()) {
    LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "[%p] Notification of type %d for no listed participant ignored.",
             static_cast<void*>(this), static_cast<int>(type));
    return;
  }
  Participant& entry = m_participants[static_cast<size_t>(participant)];
  entry.state = type == JOIN_FLOW_NOTIFICATION ? CONNECTED : DISCONNECTED;
  // The entry of the local account is updated as well, but the game is not told about itself. The
  // handler gets a copy, so nothing it does can change the list entry under it.
  if (m_participantStateChangedHandler && entry.accountId != localAccountId()) {
    Participant const copy = entry;
    ParticipantStateChangedHandler const handler = m_participantStateChangedHandler;
    handler(copy);
  }
}

// Prepares the move to another relay without connecting yet. The new address is stored and the
// request acknowledged; when the old connection ends, onClientState starts the new one. From the
// moment the flag is set, sendMessage holds game data back until the new relay accepts the
// handshake.
void Flow::Impl::onSwitchover(std::vector<unsigned char> const& payload) {
  control::SwitchoverRequestMessage message;
  if (!decode(message, payload)) {
    LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "[%p] Undecodable switchover request dropped.",
             static_cast<void*>(this));
    return;
  }
  m_switchoverInProgress = true;
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "[%p] SWITCHOVER now in progress", static_cast<void*>(this));
  m_switchoverTimestampMillis = now();
  parseIncomingEndpointString(message.address(), m_host, m_port);
  if (m_host.empty() || m_port == 0) {
    LANG_LOG(TAG, lang::log::PRIORITY_DEBUG,
             "[%p] Invalid hostname / port received from server during switchover. Disconnecting...",
             static_cast<void*>(this));
    connectionLost();
    return;
  }
  sendSwitchoverAcknowledgement();
}

void Flow::Impl::sendSwitchoverAcknowledgement() {
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "[%p] Sending switchover acknowledgement", static_cast<void*>(this));
  control::ResponseMessage message;
  message.set_requestmessagetype(SWITCHOVER_REQUEST);
  message.set_statuscode(control::ResponseMessage::SUCCESS);
  // Sent directly, because the switchover flag is already set and a queueable frame would be held
  // back until the new connection is up.
  sendMessage(RESPONSE, encode(message), false);
}

void Flow::Impl::performTCPSwitchover() { connect(JoinCallback()); }

// ---------------------------------------------------------------------------
// Pings and the network check

void Flow::Impl::startPinging() {
  // Both times start at now. Values left from before a switchover could otherwise be more than
  // 10000 ms old and end the fresh connection at the next check.
  m_pingSentTimestampMillis = now();
  m_pingReceivedTimestampMillis = m_pingSentTimestampMillis;
  if (!m_pingTimer.isActive()) {
    pingServer();
    m_pingTimer.start(PING_INTERVAL_SECONDS);
  }
}

void Flow::Impl::stopPinging() { m_pingTimer.cancel(); }

void Flow::Impl::pingServer() {
  sendMessage(PING_REQUEST, encode(control::PingRequestMessage()), false);
  m_pingSentTimestampMillis = now();
}

// Picks the deadline that fits the phase. A pending handshake comes first, so it has its own limit
// during a switchover too; then comes the switchover itself, and last the pings of a settled
// connection.
bool Flow::Impl::isFlowConnectionValid(int64_t time) const {
  if (m_state == CONNECTED_HANDSHAKE_PENDING) {
    // A handshake begun at 20000 ms is still valid at 24999 and expired at 25000.
    if (time < m_handshakeTimestampMillis + HANDSHAKE_TIMEOUT_MILLIS) return true;
    LANG_LOG(TAG, lang::log::PRIORITY_DEBUG,
             "[%p] Invalid Connection detected. Waited too long in state: CONNECTED_HANDSHAKE_PENDING. timestamp "
             "was: %lli. Time now: %lli",
             static_cast<void const*>(this), static_cast<long long>(m_handshakeTimestampMillis),
             static_cast<long long>(time));
    return false;
  }
  if (m_switchoverInProgress) return time < m_switchoverTimestampMillis + SWITCHOVER_TIMEOUT_MILLIS;
  if (m_pingSentTimestampMillis == 0) return true;
  // Both times must be recent. With a ping sent at 50000 and the last answer at 47000, the
  // connection is valid up to 56999, as the older time decides.
  if (time < m_pingSentTimestampMillis + PING_TIMEOUT_MILLIS &&
      time < m_pingReceivedTimestampMillis + PING_TIMEOUT_MILLIS)
    return true;
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG,
           "[%p] INVALID connection because the ping(s) are late: pingSentTimestampMillis: %lli, "
           "pingReceivedTimestampMillis: %lli. Time now: %lli",
           static_cast<void const*>(this), static_cast<long long>(m_pingSentTimestampMillis),
           static_cast<long long>(m_pingReceivedTimestampMillis), static_cast<long long>(time));
  return false;
}

void Flow::Impl::checkNetworkStatus() {
  // The other states have no deadline here: nothing is connected in them yet, or the connection
  // has already ended.
  if (m_state != CONNECTED_HANDSHAKE_PENDING && m_state != CONNECTED_HANDSHAKE_DONE) return;
  if (isFlowConnectionValid(now())) return;
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG,
           "[%p] Network Activity: It seems that the flow connection has timed out. Disconnecting...",
           static_cast<void*>(this));
  bool const handshakePending = m_state == CONNECTED_HANDSHAKE_PENDING;
  // A first handshake without an answer is a failed attempt, and the waiting create or join has to
  // hear of it. Late pings and an overdue switchover concern a connection that was already
  // accepted, so they end as a lost one.
  if (handshakePending && !m_switchoverInProgress) {
    disconnectClient();
    setConnectionState(CONNECTION_FAILED, true);
    sendJoinFlowCallback(Response::ERROR_NETWORK, NO_HANDSHAKE_ANSWER);
    return;
  }
  connectionLost();
}

// ---------------------------------------------------------------------------
// Tests

void Flow::Impl::setUpForTest(ConnectionState state, std::vector<Participant> const& participants,
                              uint64_t connection) {
  // Set directly and not through setConnectionState, so no change is reported. The handshake clock
  // starts now, which keeps a pending state from expiring at the first network check.
  m_state = state;
  m_participants = participants;
  m_connectionNumber = connection;
  m_handshakeTimestampMillis = now();
}

}  // namespace vnt
