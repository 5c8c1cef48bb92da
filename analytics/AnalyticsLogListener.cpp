/*
 * Passes events from the framework's analytics bus to the event queue, adding the latest common
 * parameters on the way. Both kinds of callback may come from any thread, so the common parameters
 * are shared under a mutex.
 */
#include "analytics/AnalyticsLogListener.h"

#include "analytics/EventQueue.h"

#include <utility>

namespace vnt {
namespace analytics {

AnalyticsLogListener::AnalyticsLogListener(SessionManager* manager, EventQueue* queue)
    : m_manager(manager), m_queue(queue) {}

void AnalyticsLogListener::startListening() { lang::analytics::addListener(this); }

void AnalyticsLogListener::stopListening() { lang::analytics::removeListener(this); }

void AnalyticsLogListener::onAnalyticsEvent(lang::analytics::Event const& event) {
  onAnalyticsEventToKeep(lang::analytics::Event(event));
}

void AnalyticsLogListener::onAnalyticsEventToKeep(lang::analytics::Event&& event) {
  {
    // The lock covers only the merge and is released before the push, so it is never held together
    // with a lock of the queue.
    std::lock_guard<std::mutex> lock(m_mutex);
    // insert() keeps a key the event already has.
    event.parameters.insert(m_commonParameters.parameters.begin(), m_commonParameters.parameters.end());
  }
  m_queue->pushLoggedEvent(std::move(event));
}

void AnalyticsLogListener::onAnalyticsCommonParameters(lang::analytics::Event const& event) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_commonParameters.parameters = event.parameters;
}

}  // namespace analytics
}  // namespace vnt
