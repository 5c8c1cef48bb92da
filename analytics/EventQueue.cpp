/*
 * Holds events in arrival order and counts each one that leaves the front, whether popped,
 * released, dropped on overflow or cleared. That running count lets a reader peek, work without
 * the lock, and later release by position. The queue lock and the listener lock are never held
 * together: a notice is decided under the first and sent under the second.
 */
#include "analytics/EventQueue.h"

#include <utility>

#include "vnt/Exception.h"

namespace vnt {
namespace analytics {

std::size_t const EventQueue::MAX_SIZE;

EventQueue::EventQueue(std::size_t listenerWakeupThreshold)
    : m_listenerWakeupThreshold(listenerWakeupThreshold), m_pushCount(0), m_popCount(0), m_removed(0) {}

void EventQueue::pushLoggedEvent(lang::analytics::Event const& event) { pushLoggedEvent(lang::analytics::Event(event)); }

void EventQueue::pushLoggedEvent(lang::analytics::Event&& event) {
  bool notice = false;
  {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    // The drop advances m_removed but not m_popCount, so overflow brings no POPPED notice.
    if (m_queue.size() >= MAX_SIZE) {
      m_queue.pop_front();
      ++m_removed;
    }
    m_queue.push_back(std::move(event));
    if (++m_pushCount == m_listenerWakeupThreshold) {
      notice = true;
      m_pushCount = 0;
    }
  }
  if (notice) notifyListeners(EventQueueListener::PUSHED);
}

// The caller makes sure the queue is not empty, as pop_front on an empty deque is undefined.
bool EventQueue::removeFront() {
  m_queue.pop_front();
  ++m_removed;
  if (++m_popCount != m_listenerWakeupThreshold) return false;
  m_popCount = 0;
  return true;
}

lang::analytics::Event EventQueue::popLoggedEvent() {
  bool notice = false;
  lang::analytics::Event event;
  {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    if (m_queue.empty()) throw Exception("Tried to pop empty queue");
    event = std::move(m_queue.front());
    notice = removeFront();
  }
  if (notice) notifyListeners(EventQueueListener::POPPED);
  return event;
}

// With mark 5 and count 3 the loop stops at m_removed 8; if two were dropped since the peek, it
// starts at 7 and removes one.
void EventQueue::releaseLoggedEvents(std::uint64_t mark, std::size_t count) {
  bool notice = false;
  {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    // The peeked events are those the front counter passes from `mark` on.
    while (!m_queue.empty() && m_removed < mark + count) notice = removeFront() || notice;
  }
  if (notice) notifyListeners(EventQueueListener::POPPED);
}

std::size_t EventQueue::size() const {
  std::lock_guard<std::mutex> lock(m_queueMutex);
  return m_queue.size();
}

bool EventQueue::isEmpty() const { return size() == 0; }

bool EventQueue::isFull() const { return size() == MAX_SIZE; }

void EventQueue::clear() {
  std::lock_guard<std::mutex> lock(m_queueMutex);
  // Keeps an earlier mark from matching events pushed after the clear.
  m_removed += m_queue.size();
  m_queue.clear();
}

void EventQueue::addListener(EventQueueListener* listener) {
  std::lock_guard<std::mutex> lock(m_listenersMutex);
  m_listeners.insert(listener);
}

void EventQueue::removeListener(EventQueueListener* listener) {
  std::lock_guard<std::mutex> lock(m_listenersMutex);
  m_listeners.erase(listener);
}

void EventQueue::notifyListeners(EventQueueListener::ChangeType type) {
  // Held during the callbacks, so a listener must not add or remove listeners from its notice, and
  // removeListener waits for a notice under way.
  std::lock_guard<std::mutex> lock(m_listenersMutex);
  for (EventQueueListener* listener : m_listeners) listener->onEventQueueChanged(type);
}

}  // namespace analytics
}  // namespace vnt
