#pragma once

// SDK-internal: games do not include this header.

#include <cstddef>
#include <deque>
#include <mutex>
#include <set>

#include "lang/Analytics.h"
#include "lang/Object.h"

namespace vnt {
namespace analytics {

class EventQueueListener {
 public:
  enum ChangeType { PUSHED = 0, POPPED = 1 };
  virtual void onEventQueueChanged(ChangeType type) = 0;

 protected:
  ~EventQueueListener() = default;
};

// Bounded queue of analytics events between the threads that log them and the
// dispatcher. Full, it drops its oldest event. Every `listenerWakeupThreshold`
// pushes (and pops) the listeners hear of it, after the queue lock is released.
// Every operation is safe from any thread.
class EventQueue : public lang::Object {
 public:
  static std::size_t const MAX_SIZE = 1000;

  explicit EventQueue(std::size_t listenerWakeupThreshold);

  void pushLoggedEvent(lang::analytics::Event const& event);
  void pushLoggedEvent(lang::analytics::Event&& event);
  // The oldest event; throws vnt::Exception "Tried to pop empty queue" when empty.
  lang::analytics::Event popLoggedEvent();

  std::size_t size() const;
  bool isEmpty() const;
  bool isFull() const;
  // Drops every event; the notice counters stay.
  void clear();
  static std::size_t getMaximumSize() { return MAX_SIZE; }
  std::size_t getListenerWakeupThreshold() const { return m_listenerWakeupThreshold; }

  // Adding twice keeps one entry. A listener's notice must not block.
  void addListener(EventQueueListener* listener);
  void removeListener(EventQueueListener* listener);

 private:
  void notifyListeners(EventQueueListener::ChangeType type);

  std::mutex m_listenersMutex;
  mutable std::mutex m_queueMutex;
  std::set<EventQueueListener*> m_listeners;     // guarded by m_listenersMutex
  std::deque<lang::analytics::Event> m_queue;    // guarded by m_queueMutex
  std::size_t const m_listenerWakeupThreshold;
  std::size_t m_pushCount;                       // guarded by m_queueMutex
  std::size_t m_popCount;                        // guarded by m_queueMutex
};

}  // namespace analytics
}  // namespace vnt
