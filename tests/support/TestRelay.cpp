/*
 * Plays a flow relay on a plain TcpServer. Each connection's thread reads frames of an 8-byte
 * header and a payload, records them and answers by type, keeping track of which participant
 * joined which flow. Test threads register sessions, set faults, send frames, end connections and
 * wait for what was recorded. One mutex guards this state and stays held while a frame is handled
 * or sent, so frames written by different threads do not mix on a connection.
 */
#include "support/TestRelay.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

#include "flow/FlowControlMessage.pb.h"
#include "support/TcpServer.h"

namespace testsupport {

namespace control = com::velko::qv::flowrouter::message::control;

namespace {

// Larger announced payloads end the connection (the relay buffers nothing past it).
uint32_t const MAX_PAYLOAD = 64u * 1024 * 1024;

// Reads bytes 4 to 7 as a big-endian number: 0, 0, 1, 44 give 256 + 44 = 300. Going through
// unsigned char keeps a byte above 127 from being sign-extended into the higher bits.
uint32_t readLength(std::string const& header) {
  auto byte = [&header](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(header[i])); };
  return (byte(4) << 24) | (byte(5) << 16) | (byte(6) << 8) | byte(7);
}

}  // namespace

// The header is a byte of 1, the type, two zero bytes and the big-endian payload length. A payload
// of 300 bytes gives a frame of 308, with 0, 0, 1, 44 as its length bytes.
std::string TestRelay::frame(int type, std::string const& payload) {
  uint32_t const length = static_cast<uint32_t>(payload.size());
  std::string out;
  out += static_cast<char>(1);
  out += static_cast<char>(type);
  out += std::string(2, '\0');
  out += static_cast<char>(length >> 24);
  out += static_cast<char>(length >> 16);
  out += static_cast<char>(length >> 8);
  out += static_cast<char>(length);
  return out + payload;
}

// Builds the payload only; write() adds the header. `requestType` tells the client which of its
// requests this answers.
std::string TestRelay::response(int requestType, int statusCode, std::string const& description) {
  control::ResponseMessage message;
  message.set_statuscode(static_cast<control::ResponseMessage_StatusCode>(statusCode));
  message.set_requestmessagetype(static_cast<uint32_t>(requestType));
  if (!description.empty()) message.set_description(description);
  return message.SerializeAsString();
}

std::string TestRelay::switchover(std::string const& address) {
  control::SwitchoverRequestMessage message;
  message.set_address(address);
  return message.SerializeAsString();
}

std::string TestRelay::notification(int participant, std::vector<int> const& current) {
  // Join and leave notifications share their layout.
  control::JoinFlowNotificationMessage message;
  message.set_participantid(participant);
  for (int id : current) message.add_currentparticipantsids(id);
  return message.SerializeAsString();
}

class TestRelay::Impl {
 public:
  struct Session {
    std::string flowId;
    int participant;
  };

  // State of one open connection. It lives on the stack of serve() and m_peers points to it, so a
  // Peer pointer is valid only while m_mutex is held.
  struct Peer {
    // Only RESET needs an action after the read loop; CLOSE relies on the orderly close when
    // serve() returns.
    enum Command { NONE, CLOSE, RESET };
    Connection* connection = nullptr;
    int number = 0;
    bool joined = false;
    std::string sessionId;
    std::string flowId;
    int participant = -1;
    // Empty means everyone else in the flow.
    std::vector<int> recipients;
    Command command = NONE;
    bool switchoverOrdered = false;
    bool closeAfterAck = false;
  };

  // A client may reach serve() before this constructor ends; as m_server is declared last, the
  // other members are initialized by then.
  Impl() : m_server([this](Connection& connection) { serve(connection); }) {}

  void serve(Connection& connection);
  // The rest runs under m_mutex.
  void handle(Peer& peer, int type, std::string const& payload);
  void write(Peer& peer, int type, std::string const& payload);
  void writeRaw(Peer& peer, std::string const& bytes);
  void announce(std::string const& flowId, int type, int participant);
  std::vector<Peer*> members(std::string const& flowId);
  Peer* find(int connection);
  bool command(int connection, Peer::Command command);

  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  std::map<std::string, Session> m_sessions;      // guarded by m_mutex
  std::map<int, Peer*> m_peers;                   // guarded by m_mutex; open connections
  // Entries outlive their connection; a later handshake of the same session replaces the number.
  std::map<std::string, int> m_handshakes;        // guarded by m_mutex; session id -> connection
  std::vector<RelayFrame> m_frames;               // guarded by m_mutex
  int m_refuseStatus = -1;                        // guarded by m_mutex; < 0: accept
  std::string m_refuseDescription;                // guarded by m_mutex
  bool m_silent = false;                          // guarded by m_mutex
  bool m_pingsUnanswered = false;                 // guarded by m_mutex
  bool m_byteByByte = false;                      // guarded by m_mutex
  bool m_recording = true;                        // guarded by m_mutex
  TcpServer m_server;                             // last: stops before the state goes
};

void TestRelay::Impl::serve(Connection& connection) {
  Peer peer;
  peer.connection = &connection;
  peer.number = connection.number();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_peers[peer.number] = &peer;
  }
  m_changed.notify_all();
  for (;;) {
    std::string header;
    if (!connection.readExactly(header, 8)) break;
    uint32_t const length = readLength(header);
    // Checked before the payload is read, so a huge announced length costs no memory. Exactly
    // 67108864 bytes still pass.
    if (length > MAX_PAYLOAD) break;
    std::string payload;
    if (!connection.readExactly(payload, length)) break;
    // Taken only once a whole frame is in: waiting for a client with the mutex held would block
    // the test's calls and the other connections.
    std::lock_guard<std::mutex> lock(m_mutex);
    int const type = static_cast<unsigned char>(header[1]);
    // Recorded before it is handled, so a request precedes its response in m_frames and is kept
    // even while the relay is silent.
    if (m_recording) m_frames.push_back(RelayFrame{peer.number, true, type, payload});
    handle(peer, type, payload);
    m_changed.notify_all();
    if (peer.closeAfterAck) break;
  }
  Peer::Command command;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Leaving the map and clearing `joined` come before announce(), so the notification goes to
    // the remaining members only and no longer lists this participant.
    m_peers.erase(peer.number);
    if (peer.joined) {
      peer.joined = false;
      announce(peer.flowId, LEFT, peer.participant);
    }
    command = peer.command;
  }
  m_changed.notify_all();
  if (command == Peer::RESET) connection.reset();
  // Returning closes the connection in order.
}

// Runs with m_mutex held. Silence drops the frame altogether: a handshake then joins nothing, and
// a switchover acknowledgement does not end the connection.
void TestRelay::Impl::handle(Peer& peer, int type, std::string const& payload) {
  if (m_silent) return;
  switch (type) {
    case HANDSHAKE: {
      control::HandshakeRequestMessage message;
      bool const decoded = message.ParseFromString(payload);
      // Refusal is tested first, so it applies to known and unknown sessions alike.
      if (m_refuseStatus >= 0) {
        write(peer, RESPONSE, response(HANDSHAKE, m_refuseStatus, m_refuseDescription));
        return;
      }
      // A payload that does not parse counts as an unknown session.
      auto const session = decoded ? m_sessions.find(message.sessionid()) : m_sessions.end();
      if (session == m_sessions.end()) {
        write(peer, RESPONSE, response(HANDSHAKE, control::ResponseMessage::INVALID_SESSION, "Unknown session"));
        return;
      }
      // Sent before announce(), so the client sees its handshake confirmed before the join
      // notification, which it receives as well.
      write(peer, RESPONSE, response(HANDSHAKE, control::ResponseMessage::SUCCESS));
      peer.sessionId = message.sessionid();
      peer.flowId = session->second.flowId;
      peer.participant = session->second.participant;
      peer.joined = true;
      m_handshakes[peer.sessionId] = peer.number;
      announce(peer.flowId, JOIN, peer.participant);
      return;
    }
    case PING:
      if (!m_pingsUnanswered) write(peer, RESPONSE, response(PING, control::ResponseMessage::SUCCESS));
      return;
    case SET_RECIPIENTS: {
      control::SetRecipientsRequestMessage message;
      if (!message.ParseFromString(payload)) {
        write(peer, RESPONSE, response(SET_RECIPIENTS, control::ResponseMessage::INVALID_REQUEST));
        return;
      }
      // Replaces the former list; an empty one restores sending to everyone else.
      peer.recipients.assign(message.participantid().begin(), message.participantid().end());
      write(peer, RESPONSE, response(SET_RECIPIENTS, control::ResponseMessage::SUCCESS));
      return;
    }
    case DATA: {
      if (!peer.joined) return;
      std::vector<Peer*> const flow = members(peer.flowId);
      if (flow.size() == 1) {
        write(peer, DATA, payload);  // alone: the echo
        return;
      }
      for (Peer* other : flow) {
        // With participants 1, 2 and 3 in the flow, data from 1 goes to 2 and 3 while no
        // recipients are set. With recipients 1 and 3 it goes to 3 and back to 1. Ids outside the
        // flow match nobody.
        bool const chosen = peer.recipients.empty()
                                ? other != &peer
                                : std::find(peer.recipients.begin(), peer.recipients.end(), other->participant) !=
                                      peer.recipients.end();
        if (chosen) write(*other, DATA, payload);
      }
      return;
    }
    case RESPONSE: {
      control::ResponseMessage message;
      // The status code is not looked at. serve() tests closeAfterAck right after this frame and
      // ends the connection.
      if (peer.switchoverOrdered && message.ParseFromString(payload) && message.requestmessagetype() == SWITCHOVER)
        peer.closeAfterAck = true;
      return;
    }
    default:
      return;
  }
}

void TestRelay::Impl::writeRaw(Peer& peer, std::string const& bytes) {
  if (!m_byteByByte) {
    peer.connection->write(bytes);
    return;
  }
  // One write per byte: a frame of 308 bytes takes 308 writes, so the client may receive it in
  // many pieces.
  for (char byte : bytes) {
    if (!peer.connection->write(std::string(1, byte))) return;
  }
}

void TestRelay::Impl::write(Peer& peer, int type, std::string const& payload) {
  // Recorded before sending, so an entry does not prove that the client got the frame.
  if (m_recording) m_frames.push_back(RelayFrame{peer.number, false, type, payload});
  writeRaw(peer, frame(type, payload));
}

std::vector<TestRelay::Impl::Peer*> TestRelay::Impl::members(std::string const& flowId) {
  std::vector<Peer*> out;
  for (auto const& entry : m_peers)
    if (entry.second->joined && entry.second->flowId == flowId) out.push_back(entry.second);
  return out;
}

void TestRelay::Impl::announce(std::string const& flowId, int type, int participant) {
  std::vector<Peer*> const flow = members(flowId);
  // The set sorts the ids and lists a participant once, even when two connections joined with the
  // same id.
  std::set<int> current;
  for (Peer* member : flow) current.insert(member->participant);
  std::string const payload = notification(participant, std::vector<int>(current.begin(), current.end()));
  for (Peer* member : flow) write(*member, type, payload);
}

TestRelay::Impl::Peer* TestRelay::Impl::find(int connection) {
  auto const it = m_peers.find(connection);
  return it == m_peers.end() ? nullptr : it->second;
}

// Marks the peer and ends its reads; serve() then leaves its loop and closes or resets on its own
// thread. True therefore means ordered, not yet closed, and frames already buffered are still
// handled. interrupt() locks the server's mutex while m_mutex is held, so code holding the
// server's mutex must not take m_mutex.
bool TestRelay::Impl::command(int connection, Peer::Command command) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Peer* const peer = find(connection);
  if (!peer) return false;
  peer->command = command;
  peer->connection->interrupt();
  return true;
}

TestRelay::TestRelay() : m_impl(std::make_unique<Impl>()) {}

TestRelay::~TestRelay() { stop(); }

unsigned short TestRelay::port() const { return m_impl->m_server.port(); }

std::string TestRelay::address() const { return "127.0.0.1:" + std::to_string(port()); }

// Registering an id again replaces its entry; connections already joined keep the flow and
// participant copied at their handshake.
void TestRelay::registerSession(std::string const& sessionId, std::string const& flowId, int participant) {
  std::lock_guard<std::mutex> lock(m_impl->m_mutex);
  m_impl->m_sessions[sessionId] = Impl::Session{flowId, participant};
}

void TestRelay::refuseHandshakes(int statusCode, std::string const& description) {
  std::lock_guard<std::mutex> lock(m_impl->m_mutex);
  // A negative status means handshakes are accepted again.
  m_impl->m_refuseStatus = statusCode;
  m_impl->m_refuseDescription = description;
}

void TestRelay::setSilent(bool silent) {
  std::lock_guard<std::mutex> lock(m_impl->m_mutex);
  m_impl->m_silent = silent;
}

void TestRelay::setPingsUnanswered(bool unanswered) {
  std::lock_guard<std::mutex> lock(m_impl->m_mutex);
  m_impl->m_pingsUnanswered = unanswered;
}

void TestRelay::setByteByByte(bool byteByByte) {
  std::lock_guard<std::mutex> lock(m_impl->m_mutex);
  m_impl->m_byteByByte = byteByByte;
}

// Leaves the recording switch as it is. The refusal text may stay, as it is read only while a
// status of 0 or more is set.
void TestRelay::clearFaults() {
  std::lock_guard<std::mutex> lock(m_impl->m_mutex);
  m_impl->m_refuseStatus = -1;
  m_impl->m_silent = false;
  m_impl->m_pingsUnanswered = false;
  m_impl->m_byteByByte = false;
}

void TestRelay::setRecording(bool recording) {
  std::lock_guard<std::mutex> lock(m_impl->m_mutex);
  m_impl->m_recording = recording;
}

bool TestRelay::sendRaw(int connection, std::string const& bytes) {
  std::lock_guard<std::mutex> lock(m_impl->m_mutex);
  Impl::Peer* const peer = m_impl->find(connection);
  if (!peer) return false;
  // Type -1 marks bytes sent without a generated header. Received types lie between 0 and 255, so
  // they cannot be confused with it.
  m_impl->m_frames.push_back(RelayFrame{connection, false, -1, bytes});
  m_impl->writeRaw(*peer, bytes);
  return true;
}

bool TestRelay::sendFrame(int connection, int type, std::string const& payload) {
  std::lock_guard<std::mutex> lock(m_impl->m_mutex);
  Impl::Peer* const peer = m_impl->find(connection);
  if (!peer) return false;
  m_impl->write(*peer, type, payload);
  return true;
}

bool TestRelay::close(int connection) { return m_impl->command(connection, Impl::Peer::CLOSE); }

bool TestRelay::reset(int connection) { return m_impl->command(connection, Impl::Peer::RESET); }

bool TestRelay::orderSwitchover(int connection, std::string const& address) {
  std::lock_guard<std::mutex> lock(m_impl->m_mutex);
  Impl::Peer* const peer = m_impl->find(connection);
  if (!peer) return false;
  // Set under the same lock as the write, so the acknowledgement cannot be handled before the flag
  // is there.
  peer->switchoverOrdered = true;
  m_impl->write(*peer, SWITCHOVER, switchover(address));
  return true;
}

std::vector<RelayFrame> TestRelay::frames() const {
  std::lock_guard<std::mutex> lock(m_impl->m_mutex);
  return m_impl->m_frames;
}

std::vector<RelayFrame> TestRelay::frames(int type, bool fromClient) const {
  std::vector<RelayFrame> out;
  for (RelayFrame const& f : frames())
    if (f.type == type && f.fromClient == fromClient) out.push_back(f);
  return out;
}

void TestRelay::clearFrames() {
  std::lock_guard<std::mutex> lock(m_impl->m_mutex);
  m_impl->m_frames.clear();
}

bool TestRelay::waitFor(std::function<bool(std::vector<RelayFrame> const&)> const& condition,
                        std::chrono::milliseconds timeout) const {
  // `condition` runs with m_mutex held, so it must not call methods of this relay that lock it. It
  // also sees frames recorded before this call; clearFrames() beforehand limits it to new ones.
  std::unique_lock<std::mutex> lock(m_impl->m_mutex);
  return m_impl->m_changed.wait_for(lock, timeout, [&] { return condition(m_impl->m_frames); });
}

// Returns 0 on timeout, which is no connection's number, as they start at 1. A session that shook
// hands earlier yields its latest connection at once, even if that has closed since.
int TestRelay::waitForHandshake(std::string const& sessionId, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(m_impl->m_mutex);
  int connection = 0;
  m_impl->m_changed.wait_for(lock, timeout, [&] {
    auto const it = m_impl->m_handshakes.find(sessionId);
    if (it == m_impl->m_handshakes.end()) return false;
    connection = it->second;
    return true;
  });
  return connection;
}

// Closed connections stay in this count, unlike in openConnections().
int TestRelay::connectionCount() const { return m_impl->m_server.connectionCount(); }

int TestRelay::openConnections() const {
  std::lock_guard<std::mutex> lock(m_impl->m_mutex);
  return static_cast<int>(m_impl->m_peers.size());
}

// Must run without m_mutex, which serve() needs in order to finish. The recorded frames stay
// readable afterwards.
void TestRelay::stop() { m_impl->m_server.stop(); }

}  // namespace testsupport
