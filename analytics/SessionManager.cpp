/*
 * Wires the analytics pipeline together: the listener puts events from the bus in the queue, and
 * the dispatcher takes them out for the identity it was built with. Both are handed plain pointers
 * to the queue, so it is created first and destroyed last. The log functions go to the global bus,
 * not to this queue, and so depend on the listener being on.
 */
#include "analytics/SessionManager.h"

#include "analytics/AnalyticsLogListener.h"
#include "analytics/EventDispatcher.h"
#include "analytics/EventQueue.h"
#include "lang/Analytics.h"
#include "pf/DeviceID.h"

namespace vnt {
namespace analytics {

namespace {
std::size_t const WAKEUP_THRESHOLD = 30;
unsigned const INTERVAL_MS = 60000;
std::size_t const MAX_FILE_SIZE = 5000000;
}  // namespace

SessionManager::SessionManager(IdentityBase* identity)
    : m_queue(new EventQueue(WAKEUP_THRESHOLD)),
      m_dispatcher(new EventDispatcher(identity, m_queue.get(), INTERVAL_MS, MAX_FILE_SIZE)),
      m_logListener(nullptr),
      m_listening(false) {
  m_logListener.reset(new AnalyticsLogListener(this, m_queue.get()));
}

SessionManager::~SessionManager() {
  stopListening();
  m_logListener.reset();
  m_dispatcher.reset();
  m_queue.reset();
}

void SessionManager::startListening() {
  if (m_listening) return;
  m_logListener->startListening();
  m_dispatcher->start();
  m_listening = true;
  // Comes after the listener is on, since the bus would lose the event before that.
  std::map<std::string, std::string> const ids = pf::DeviceID().getPlatformIDs();
  if (!ids.empty()) log("PlatformIDs", ids);
}

void SessionManager::stopListening(int) {
  if (!m_listening) return;
  m_logListener->stopListening();
  m_dispatcher->stop();
  m_listening = false;
}

void SessionManager::log(std::string const& name, std::map<std::string, std::string> const& parameters) {
  lang::analytics::log(name, parameters);
}

void SessionManager::logCommon(std::map<std::string, std::string> const& parameters) {
  lang::analytics::logCommon(parameters);
}

void SessionManager::resetIdentity(IdentityBase* identity) {
  // The old dispatcher is destroyed before the new one exists, so the two never share the queue;
  // events still queued pass to the new one.
  m_dispatcher.reset();
  m_dispatcher.reset(new EventDispatcher(identity, m_queue.get(), INTERVAL_MS, MAX_FILE_SIZE));
  if (m_listening) m_dispatcher->start();
}

void SessionManager::processEvents(int connectionTimeoutMs) { m_dispatcher->processPendingEvents(0, connectionTimeoutMs); }

}  // namespace analytics
}  // namespace vnt
