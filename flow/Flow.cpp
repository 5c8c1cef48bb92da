/*
 * Passes the public flow calls on to an Impl, which does the work, and answers reachability checks
 * without one. A flow needs a non-null identity at construction, and its destructor hands the Impl
 * over for deferred deletion, because worker tasks or a running handler may still use it. A
 * reachability check runs on process-wide workers: it asks the router for a relay address, tries
 * to connect to it and posts the outcome to the callback.
 */
#include "vnt/Flow.h"

#include <exception>

#include "core/ServiceWorkers.h"
#include "flow/FlowImpl.h"
#include "flow/FlowRequest.h"
#include "identity/IdentityHold.h"
#include "lang/Log.h"
#include "lang/Ptr.h"
#include "net/InetSocket.h"
#include "util/JSON.h"
#include "vnt/Exception.h"
#include "vnt/HttpCloudClient.h"
#include "vnt/Identity.h"

namespace vnt {

namespace {

char const* const REACHABILITY_TAG = "Flow/Reachability";

// The reachability tests' workers, for the whole process (released policy, never
// released: their results always arrive).
ServiceWorkers& reachabilityWorkers() {
  // Created on first use and never deleted, so no static destructor takes the workers away from a
  // test still running at exit.
  static ServiceWorkers* const workers = new ServiceWorkers(ServiceWorkers::RELEASED, REACHABILITY_TAG);
  return *workers;
}

bool testReachability(IdentityBase& identity, long timeoutSeconds) {
  try {
    HttpCloudClient client;
    net::HttpResponse const response =
        client.get(identity, FlowRequest("test/flow"), IdentityBase::TOKEN_MODE_ACCOUNT);
    util::JSON reply;
    reply.parse(response.body);
    std::string host;
    unsigned short port = 0;
    parseIncomingEndpointString(reply.getString("address"), host, port);
    LANG_LOG(REACHABILITY_TAG, lang::log::PRIORITY_DEBUG, "%s:%d", host.c_str(), port);
    // Lands in the handler below, so an unusable address counts as unreachable, just like a failed
    // request.
    if (host.empty() || port == 0) throw Exception("no usable relay address");
    long long const millis = millisecondsOf(timeoutSeconds);
    lang::Ptr<net::InetSocket> socket(new net::InetSocket());
    // The socket takes an int, so the value is clamped: 3000000 seconds give 3000000000 ms, which
    // becomes 2147483647, and a negative timeout becomes 0.
    socket->setTimeout(static_cast<int>(millis < 0 ? 0 : (millis > 0x7fffffff ? 0x7fffffff : millis)));
    socket->connect(host, port);
    return true;
  } catch (std::exception const& e) {
    LANG_LOG(REACHABILITY_TAG, lang::log::PRIORITY_DEBUG, "got exception: %s", e.what());
  }
  return false;
}

}  // namespace

Flow::Flow(Identity* identity, StateChangedHandler const& onStateChanged) : m_impl(nullptr) {
  if (!identity) throw Exception("Flow: Identity is null.");
  m_impl = new Impl(identity, onStateChanged);
}

Flow::~Flow() { m_impl->deleteLater(); }

void Flow::setDataReceivedHandler(DataReceivedHandler const& handler) { m_impl->setDataReceivedHandler(handler); }

void Flow::setParticipantStateChangedHandler(ParticipantStateChangedHandler const& handler) {
  m_impl->setParticipantStateChangedHandler(handler);
}

void Flow::create(std::vector<std::string> const& accountIds, long ttl, CreateCallback const& done) {
  m_impl->create(accountIds, ttl, done);
}

void Flow::join(std::string const& flowId, JoinCallback const& done) { m_impl->join(flowId, done); }

void Flow::setRecipients(std::vector<std::string> const& accountIds) { m_impl->setRecipients(accountIds); }

void Flow::clearRecipients() { m_impl->clearRecipients(); }

void Flow::send(std::vector<unsigned char> const& bytes) { m_impl->send(bytes); }

std::string Flow::getFlowId() const { return m_impl->getFlowId(); }

std::vector<Flow::Participant> Flow::getParticipants() const { return m_impl->getParticipants(); }

Flow::ConnectionStateType Flow::getConnectionState() const { return m_impl->getUserConnectionState(); }

void Flow::checkReachability(Identity* identity, long timeoutSeconds, std::function<void(bool)> const& done) {
  if (!identity || !done) throw Exception("invalid input parameters");
  ServiceWorkers& workers = reachabilityWorkers();
  IdentityBase* const base = identity->getIdentityBase();
  bool started = false;
  try {
    started = startWithIdentity(workers, base, [&workers, base, timeoutSeconds, done] {
      bool const reachable = testReachability(*base, timeoutSeconds);
      workers.post([done, reachable] { done(reachable); });
    });
  } catch (std::exception const& e) {
    LANG_LOG(REACHABILITY_TAG, lang::log::PRIORITY_DEBUG, "got exception: %s", e.what());
  }
  // Covers both a refused start and an exception while starting. The answer is posted, like a real
  // result, instead of being called from here.
  if (!started) workers.post([done] { done(false); });
}

}  // namespace vnt
