#pragma once

// SDK-internal: games do not include this header.

#include <mutex>

#include "lang/Analytics.h"

namespace vnt {
namespace analytics {

class EventQueue;
class SessionManager;

// Queues every event of the framework's analytics bus, with the common
// parameters added (an event's own value wins). Callbacks run on the logging
// thread, any thread.
class AnalyticsLogListener : public lang::analytics::Listener {
 public:
  AnalyticsLogListener(SessionManager* manager, EventQueue* queue);

  void startListening();
  // Returns once no callback runs any more.
  void stopListening();

  void onAnalyticsEvent(lang::analytics::Event const& event) override;
  // Queues the event itself: its parameters are not copied again.
  void onAnalyticsEventToKeep(lang::analytics::Event&& event) override;
  // Replaces the common parameters as a whole.
  void onAnalyticsCommonParameters(lang::analytics::Event const& event) override;

 private:
  std::mutex m_mutex;
  lang::analytics::Event m_commonParameters;  // guarded by m_mutex; only the map is used
  SessionManager* const m_manager;
  EventQueue* const m_queue;
};

}  // namespace analytics
}  // namespace vnt
