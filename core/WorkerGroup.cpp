#include "core/WorkerGroup.h"

#include "lang/Functor.h"
#include "lang/Ptr.h"
#include "lang/Thread.h"

namespace vnt {

WorkerGroup::~WorkerGroup() { waitForAll(); }

void WorkerGroup::start(std::function<void()> const& task) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_running;
  }
  try {
    // Detached when the reference goes: the thread owns its copy of the body.
    lang::Ptr<lang::Thread> thread(new lang::Thread(lang::Functor(&WorkerGroup::run, this, task), false));
  } catch (...) {
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_running;
    m_idle.notify_all();
    throw;
  }
}

void WorkerGroup::run(std::function<void()> const& task) {
  try {
    task();
  } catch (...) {
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_running;
    m_idle.notify_all();
    throw;
  }
  // Notifying under the lock: once it is released the group may be gone, and
  // nothing of it is touched after that.
  std::lock_guard<std::mutex> lock(m_mutex);
  --m_running;
  m_idle.notify_all();
}

void WorkerGroup::waitForAll() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_idle.wait(lock, [this] { return m_running == 0; });
}

}  // namespace vnt
