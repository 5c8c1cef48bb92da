#include "ads/SerialTasks.h"

#include <exception>

#include "core/ServiceWorkers.h"
#include "lang/Log.h"

namespace vnt {
namespace ads {

bool SerialTasks::enqueue(std::function<void()> const& task, bool runAfterStop) {
  // A stopping kit starts no drain: only a running one takes tasks queued to run anyway.
  if (m_workers.stopping()) return runAfterStop && m_tasks.pushIfDraining(Entry(task, true));
  if (!m_tasks.push(Entry(task, runAfterStop))) return true;
  bool started = false;
  try {
    started = m_workers.start([this]() { drain(); });
  } catch (std::exception const& e) {
    LANG_LOG(m_tag, lang::log::PRIORITY_ERROR, "Got exception: %s", e.what());
  }
  if (started) return true;
  m_tasks.refuse();
  return false;
}

void SerialTasks::drain() {
  m_tasks.drain([this](Entry const& entry) {
    if (m_workers.stopping() && !entry.second) return;  // dropped once the kit stops
    entry.first();
  });
}

}  // namespace ads
}  // namespace vnt
