#include "vnt/TaskDispatcher.h"

#include <exception>

#include "lang/Assert.h"
#include "lang/Functor.h"
#include "lang/Log.h"
#include "lang/ScopeExit.h"
#include "lang/WorkerThreads.h"
#include "core/TaskQueue.h"

namespace vnt {

namespace {

// The dispatcher whose worker runs on this thread.
thread_local TaskDispatcher const* t_current = nullptr;

}  // namespace

struct TaskDispatcher::Tasks : TaskQueue<std::function<void()>> {};

TaskDispatcher::TaskDispatcher() : m_stopped(false), m_tasks(std::make_unique<Tasks>()) {}

TaskDispatcher::~TaskDispatcher() {
  {
    lang::Mutex::Lock lock(m_lock);
    LANG_ASSERT_TEXT(t_current != this, "TaskDispatcher destroyed by its own worker");
    m_stopped = true;
  }
  // Waits for the current worker, which runs every task still queued.
  lang::workers::joinGroup(this);
}

void TaskDispatcher::enqueue(std::function<void()> const& task) {
  lang::Mutex::Lock lock(m_lock);
  if (m_stopped) return;
  if (!m_tasks->push(task)) return;
  try {
    // A previous worker has left its loop already; its thread is reaped later.
    lang::workers::start(this, "TaskDispatcher", [this](std::function<void()> const&) { run(); });
  } catch (...) {
    // No worker: leave the dispatcher idle, without the task, so that the next
    // enqueue tries again.
    m_tasks->refuse();
    throw;
  }
}

void TaskDispatcher::clear() { m_tasks->take(); }

void TaskDispatcher::run() {
  t_current = this;
  auto const left = lang::ScopeHelper() += [] { t_current = nullptr; };
  m_tasks->drain([](std::function<void()> const& task) {
    try {
      task();
    } catch (std::exception const& e) {
      LANG_LOG("TaskDispatcher", lang::log::PRIORITY_WARNING, "Got exception: %s", e.what());
    }
  });
}

}  // namespace vnt
