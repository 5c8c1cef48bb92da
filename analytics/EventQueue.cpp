#include "analytics/EventQueue.h"

#include <utility>

#include "vnt/Exception.h"

namespace vnt {
namespace analytics {

std::size_t const EventQueue::MAX_SIZE;

EventQueue::EventQueue(std::size_t listenerWakeupThreshold)
    : m_listenerWakeupThreshold(listenerWakeupThreshold), m_pushCount(0), m_popCount(0) {}

void EventQueue::pushLoggedEvent(lang::analytics::Event const& event) { pushLoggedEvent(lang::analytics::Event(event)); }

void EventQueue::pushLoggedEvent(lang::analytics::Event&& event) {
  bool notice = false;
  {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    if (m_queue.size() >= MAX_SIZE) m_queue.pop_front();
    m_queue.push_back(std::move(event));
    if (++m_pushCount == m_listenerWakeupThreshold) {
      notice = true;
      m_pushCount = 0;
    }
  }
  if (notice) notifyListeners(EventQueueListener::PUSHED);
}

lang::analytics::Event EventQueue::popLoggedEvent() {
  bool notice = false;
  lang::analytics::Event event;
  {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    if (m_queue.empty()) throw Exception("Tried to pop empty queue");
    event = std::move(m_queue.front());
    m_queue.pop_front();
    if (++m_popCount == m_listenerWakeupThreshold) {
      notice = true;
      m_popCount = 0;
    }
  }
  if (notice) notifyListeners(EventQueueListener::POPPED);
  return event;
}

std::size_t EventQueue::size() const {
  std::lock_guard<std::mutex> lock(m_queueMutex);
  return m_queue.size();
}

bool EventQueue::isEmpty() const { return size() == 0; }

bool EventQueue::isFull() const { return size() == MAX_SIZE; }

void EventQueue::clear() {
  std::lock_guard<std::mutex> lock(m_queueMutex);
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
  std::lock_guard<std::mutex> lock(m_listenersMutex);
  for (EventQueueListener* listener : m_listeners) listener->onEventQueueChanged(type);
}

}  // namespace analytics
}  // namespace vnt
