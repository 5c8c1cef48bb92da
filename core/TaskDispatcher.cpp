#include "vnt/TaskDispatcher.h"

#include <pthread.h>

#include <exception>

#include "lang/Assert.h"
#include "lang/Functor.h"
#include "lang/Log.h"
#include "lang/Thread.h"

namespace vnt {

namespace {

void* currentThreadId() { return reinterpret_cast<void*>(pthread_self()); }

}  // namespace

TaskDispatcher::TaskDispatcher() : m_running(false), m_stopped(false), m_workerId(nullptr) {}

TaskDispatcher::~TaskDispatcher() {
  lang::Ptr<lang::Thread> worker;
  {
    lang::Mutex::Lock lock(m_lock);
    LANG_ASSERT_TEXT(!m_running || m_workerId != currentThreadId(),
                     "TaskDispatcher destroyed by its own worker");
    m_stopped = true;
    m_running = false;
    worker.swap(m_worker);
  }
  // Waits for the current worker, which runs every task still queued.
  worker = nullptr;
}

void TaskDispatcher::enqueue(std::function<void()> const& task) {
  lang::Mutex::Lock lock(m_lock);
  if (m_stopped) return;
  m_queue.push_back(task);
  if (m_running) return;
  m_running = true;
  try {
    // The previous worker has left its loop already; releasing it joins its end.
    m_worker = new lang::Thread(lang::Functor(&TaskDispatcher::run, this), true);
  } catch (...) {
    // No worker: leave the dispatcher idle, without the task, so that the next
    // enqueue tries again.
    m_running = false;
    m_queue.pop_back();
    throw;
  }
}

void TaskDispatcher::clear() {
  lang::Mutex::Lock lock(m_lock);
  m_queue.clear();
}

void TaskDispatcher::run() {
  for (;;) {
    std::function<void()> task;
    {
      lang::Mutex::Lock lock(m_lock);
      if (m_queue.empty()) {
        m_running = false;
        m_workerId = nullptr;
        return;
      }
      m_workerId = currentThreadId();
      task.swap(m_queue.front());
      m_queue.pop_front();
    }
    try {
      task();
    } catch (std::exception const& e) {
      LANG_LOG("TaskDispatcher", lang::log::PRIORITY_WARNING, "Got exception: %s", e.what());
    }
  }
}

}  // namespace vnt
