#include "core/ServiceWorkers.h"

#include <exception>
#include <utility>

#include "lang/Assert.h"
#include "lang/EventQueue.h"
#include "lang/Log.h"
#include "lang/WorkerThreads.h"
#include "vnt/MainThread.h"

namespace vnt {

namespace {
thread_local ServiceWorkers const* t_currentKit = nullptr;
}

ServiceWorkers::ServiceWorkers(Policy policy, char const* tag)
    : m_policy(policy), m_tag(tag), m_running(0), m_stopping(false) {}

ServiceWorkers::~ServiceWorkers() {
  if (m_policy == JOINED) {
    stop();
    return;
  }
  // RELEASED: deleted by `destroy` after the last task, or never started work.
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    LANG_ASSERT_TEXT(m_running == 0, "ServiceWorkers deleted with tasks running");
    if (!m_stopping) vnt::cancelPendingCallbacks(const_cast<ServiceWorkers*>(this));
  }
  // Every task has left; their threads end now. Nobody else joins a group's
  // threads, not even at exit.
  lang::workers::joinGroup(this);
}

bool ServiceWorkers::start(std::function<void()> const& task) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stopping) return false;
    ++m_running;
  }
  try {
    lang::workers::start(this, m_tag, [this, task](std::function<void()> const& workDone) { run(task, workDone); });
  } catch (...) {
    leave();
    throw;
  }
  return true;
}

void ServiceWorkers::run(std::function<void()> const& task, std::function<void()> const& workDone) {
  t_currentKit = this;
  {
    lang::StopScope scope(m_stop.token());
    try {
      try {
        task();
      } catch (std::exception const& e) {
        LANG_LOG(m_tag, lang::log::PRIORITY_ERROR, "Worker failed: %s", e.what());
      } catch (...) {
        LANG_LOG(m_tag, lang::log::PRIORITY_ERROR, "Worker failed with an unknown exception");
      }
    } catch (...) {
      // The record of the failure failed too (a listener that throws): the task
      // still ends below, or the kit would wait for it for good.
    }
  }
  t_currentKit = nullptr;
  workDone();
  leave();
  // Nothing of this object may be touched from here on: it may be gone.
}

void ServiceWorkers::leave() {
  std::function<void()> destroy;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (--m_running == 0) {
      if (m_policy == RELEASED && m_destroy) destroy.swap(m_destroy);
      m_idle.notify_all();
    }
  }
  // The implementation listens to events and owns objects that do: it is freed
  // on the host's thread, in the next update pass.
  if (destroy) lang::event::post(lang::event::RUN, lang::event::RunFunction(destroy));
}

bool ServiceWorkers::hold() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_stopping) return false;
  ++m_running;
  return true;
}

void ServiceWorkers::unhold() { leave(); }

void ServiceWorkers::post(std::function<void()> const& fn) {
  // Queued under the lock that stop() and release() cancel under: a result is
  // either queued before the cancel (and dropped by it) or not at all.
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_stopping) vnt::runOnMainThread(this, fn);
}

void ServiceWorkers::postDelay(float seconds, std::function<void()> const& fn) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_stopping) vnt::runOnMainThreadDelay(this, seconds, fn);
}

bool ServiceWorkers::stopping() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_stopping;
}

int ServiceWorkers::running() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_running;
}

bool ServiceWorkers::onWorker() const { return t_currentKit == this; }

void ServiceWorkers::stop() {
  LANG_ASSERT_TEXT(m_policy == JOINED, "ServiceWorkers::stop on a released kit");
  LANG_ASSERT_TEXT(!onWorker(), "ServiceWorkers stopped by its own worker");
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_stopping) {
      m_stopping = true;
      m_stop.requestStop();
      vnt::cancelPendingCallbacks(this);
    }
    m_idle.wait(lock, [this] { return m_running == 0; });
  }
  lang::workers::joinGroup(this);
}

void ServiceWorkers::waitForIdle() {
  LANG_ASSERT_TEXT(m_policy == JOINED, "ServiceWorkers::waitForIdle on a released kit");
  LANG_ASSERT_TEXT(!onWorker(), "ServiceWorkers waited for by its own worker");
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_idle.wait(lock, [this] { return m_running == 0; });
  }
  lang::workers::joinGroup(this);
}

void ServiceWorkers::release(std::function<void()> const& destroy) {
  LANG_ASSERT_TEXT(m_policy == RELEASED, "ServiceWorkers::release on a joined kit");
  bool idle;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    LANG_ASSERT_TEXT(!m_stopping, "ServiceWorkers released twice");
    m_stopping = true;
    m_stop.requestStop();
    vnt::cancelPendingCallbacks(this);
    idle = m_running == 0;
    if (!idle) m_destroy = destroy;
  }
  if (idle) destroy();
}

}  // namespace vnt
