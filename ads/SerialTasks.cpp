#include "ads/SerialTasks.h"

#include <exception>

#include "core/ServiceWorkers.h"
#include "lang/Log.h"

namespace vnt {
namespace ads {

bool SerialTasks::enqueue(std::function<void()> const& task, bool runAfterStop) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_draining) {
      if (m_workers.stopping() && !runAfterStop) return false;
      m_tasks.emplace_back(task, runAfterStop);
      return true;
    }
    if (m_workers.stopping()) return false;
    m_tasks.emplace_back(task, runAfterStop);
    m_draining = true;
  }
  bool started = false;
  try {
    started = m_workers.start([this]() { drain(); });
  } catch (std::exception const& e) {
    LANG_LOG(m_tag, lang::log::PRIORITY_ERROR, "Got exception: %s", e.what());
  }
  if (started) return true;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_tasks.clear();
  m_draining = false;
  return false;
}

void SerialTasks::drain() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      bool const stopping = m_workers.stopping();
      while (!m_tasks.empty() && stopping && !m_tasks.front().second) m_tasks.pop_front();
      if (m_tasks.empty()) {
        m_draining = false;
        return;
      }
      task.swap(m_tasks.front().first);
      m_tasks.pop_front();
    }
    try {
      task();
    } catch (std::exception const& e) {
      LANG_LOG(m_tag, lang::log::PRIORITY_WARNING, "Got exception: %s", e.what());
    }
  }
}

}  // namespace ads
}  // namespace vnt
