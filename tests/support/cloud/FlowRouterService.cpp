// The flow router: "/flowrouter/1.0/flow", "flow/{id}", "flow/{id}/session" and "test/flow".

#include "support/cloud/FlowRouterService.h"

#include <exception>

#include "support/cloud/TestCloud.h"
#include "util/JSON.h"

namespace testcloud {

FlowRouterState::FlowRouterState()
    : m_relay(new testsupport::TestRelay()), m_secondRelay(new testsupport::TestRelay()) {}

// The counter goes up under the lock, so concurrent calls get different ids: "flow-1", then
// "flow-2". The participants are stored as given, duplicates included.
std::string FlowRouterState::addFlow(std::vector<std::string> const& participants, long long ttlMillis) {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::string const id = "flow-" + std::to_string(++m_counter);
  m_flows[id] = FlowRecord{participants, ttlMillis};
  return id;
}

// Copies the record out, so the caller can use it without the lock. When the flow is unknown, both
// output arguments keep their earlier values.
bool FlowRouterState::flow(std::string const& flowId, std::vector<std::string>& participants,
                           long long& ttlMillis) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto const found = m_flows.find(flowId);
  if (found == m_flows.end()) return false;
  participants = found->second.participants;
  ttlMillis = found->second.ttlMillis;
  return true;
}

void FlowRouterState::setAddress(std::string const& address) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_address = address;
}

// An empty m_address stands for "not overridden", which is why setAddress("") brings back the
// address of the first relay. The second relay's address is handed out only if a test sets it.
std::string FlowRouterState::address() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_address.empty() ? m_relay->address() : m_address;
}

std::vector<std::string> FlowRouterState::sessions() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_sessions;
}

// The caller's position in the participant list becomes its index at the relays. With participants
// {"public-1", "public-2"}, "public-2" is registered with index 1; an id listed twice gets the
// index of its first place. Each successful call makes a new session, even for the same caller. On
// failure the result is empty and status tells an unknown flow (404) from an unlisted caller
// (403).
std::string FlowRouterState::sessionFor(std::string const& flowId, std::string const& publicAccountId, int& status) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto const found = m_flows.find(flowId);
  if (found == m_flows.end()) {
    status = 404;
    return std::string();
  }
  std::vector<std::string> const& participants = found->second.participants;
  for (size_t i = 0; i < participants.size(); ++i) {
    if (participants[i] != publicAccountId) continue;
    // The number is taken before the push, so the first session is "session-1". Ids stay unique
    // because m_sessions only grows and the lock covers both steps.
    std::string const sessionId = "session-" + std::to_string(m_sessions.size() + 1);
    m_sessions.push_back(sessionId);
    // Both relays know the session: a switchover keeps it.
    m_relay->registerSession(sessionId, flowId, static_cast<int>(i));
    m_secondRelay->registerSession(sessionId, flowId, static_cast<int>(i));
    status = 200;
    return sessionId;
  }
  status = 403;
  return std::string();
}

FlowRouterState& flowRouter(TestCloud& cloud) { return cloud.extension<FlowRouterState>(); }

namespace {

std::string const PREFIX = "/flowrouter/1.0/";

// The caller only has to hold a valid account token; it is not added to the participants, so a
// caller that wants a session must list itself.
Reply createFlow(TestCloud& cloud, Request const& request) {
  FlowRouterState& router = flowRouter(cloud);
  std::string caller;
  Reply reply;
  if (!authorizePublicAccount(cloud, request, caller, reply)) return reply;
  std::vector<std::string> participants;
  long long ttl = 0;
  // The flow is added only after the whole body has been read, so a body that fails halfway gets
  // 400 and leaves no flow behind.
  try {
    util::JSON body;
    body.parse(request.body);
    ttl = body.getInt64("ttl");
    for (util::JSON const& id : body.getArray("participants")) participants.push_back(id.getString());
  } catch (std::exception const& e) {
    return errorReply(400, e.what());
  }
  util::JSON answer;
  answer["flowId"] = router.addFlow(participants, ttl);
  return jsonReply(200, answer.toString());
}

// "flow/{id}" and "flow/{id}/session".
Reply flowPath(TestCloud& cloud, Request const& request) {
  FlowRouterState& router = flowRouter(cloud);
  std::string caller;
  Reply reply;
  if (!authorizePublicAccount(cloud, request, caller, reply)) return reply;
  // PREFIX has 16 characters and "flow/" another 5, so the path
  // "/flowrouter/1.0/flow/flow-1/session" leaves "flow-1/session". Cutting the 8 characters of
  // "/session" then gives "flow-1".
  std::string rest = request.path.substr(PREFIX.size() + 5);  // after "flow/"
  // The length must exceed 8 so that an id remains before the suffix. A bare "/session" is not
  // taken as a session request and fails the slash check below.
  bool const session = rest.size() > 8 && rest.compare(rest.size() - 8, 8, "/session") == 0;
  if (session) rest.resize(rest.size() - 8);
  // This check comes before decoding, so a slash that is part of an id can still be sent as %2F,
  // while a literal one means a deeper path.
  if (rest.find('/') != std::string::npos) return errorReply(404, "No such path");
  std::string const flowId = urlDecode(rest);
  if (session) {
    int status = 0;
    std::string const sessionId = router.sessionFor(flowId, caller, status);
    if (status != 200) return errorReply(status, status == 404 ? "No such flow" : "Not a participant");
    util::JSON answer;
    answer["sessionId"] = sessionId;
    return jsonReply(200, answer.toString());
  }
  std::vector<std::string> participants;
  long long ttl = 0;
  // Any account may read a flow; only the session branch requires the caller to be a participant.
  if (!router.flow(flowId, participants, ttl)) return errorReply(404, "No such flow");
  util::JSON answer;
  answer["address"] = router.address();
  answer["ttl"] = ttl;
  std::vector<util::JSON> list;
  for (std::string const& id : participants) {
    util::JSON entry;
    entry["accountId"] = id;
    list.push_back(entry);
  }
  answer["participants"] = list;
  return jsonReply(200, answer.toString());
}

// Hands out the same address as a flow does, so an override by setAddress affects this test as
// well.
Reply testFlow(TestCloud& cloud, Request const& request) {
  FlowRouterState& router = flowRouter(cloud);
  std::string caller;
  Reply reply;
  if (!authorizePublicAccount(cloud, request, caller, reply)) return reply;
  util::JSON answer;
  answer["address"] = router.address();
  return jsonReply(200, answer.toString());
}

}  // namespace

void installFlowRouterService(TestCloud& cloud) {
  cloud.route("POST", PREFIX + "flow", [&cloud](Request const& r) { return createFlow(cloud, r); });
  cloud.route("GET", PREFIX + "flow/*", [&cloud](Request const& r) { return flowPath(cloud, r); });
  cloud.route("GET", PREFIX + "test/flow", [&cloud](Request const& r) { return testFlow(cloud, r); });
}

}  // namespace testcloud
