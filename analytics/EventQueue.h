#pragma once

// SDK-internal: games do not include this header.

#include <cstddef>
#include <cstdint>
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
  // Calls `read(event)` for each queued event, oldest first, under the queue
  // lock (loggers wait meanwhile: keep it short, never block); they stay queued.
  // `mark` receives what releaseLoggedEvents needs to remove exactly these.
  // Returns their number.
  template <typename Read>
  std::size_t peekLoggedEvents(std::uint64_t& mark, Read&& read) const {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    mark = m_removed;
    for (lang::analytics::Event const& event : m_queue) read(event);
    return m_queue.size();
  }
  // Removes the first `count` events of the peek at `mark` that are still queued
  // (a full queue may have dropped some of them meanwhile); later events stay.
  void releaseLoggedEvents(std::uint64_t mark, std::size_t count);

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
  // Takes the oldest event off; true when a POPPED notice is due. Under m_queueMutex.
  bool removeFront();

  std::mutex m_listenersMutex;
  mutable std::mutex m_queueMutex;
  std::set<EventQueueListener*> m_listeners;     // guarded by m_listenersMutex
  std::deque<lang::analytics::Event> m_queue;    // guarded by m_queueMutex
  std::size_t const m_listenerWakeupThreshold;
  std::size_t m_pushCount;                       // guarded by m_queueMutex
  std::size_t m_popCount;                        // guarded by m_queueMutex
  std::uint64_t m_removed;                       // guarded by m_queueMutex; events ever taken off the front
};

}  // namespace analytics
}  // namespace vnt
