#pragma once

// SDK-internal: games do not include this header.

#include <atomic>
#include <deque>
#include <exception>
#include <mutex>
#include <utility>

#include "lang/Log.h"
#include "lang/ScopeExit.h"

namespace vnt {

// Drains under way in every TaskQueue of the process: a seam for tests of what a
// call made once a drain has ended does.
class TaskQueueDrains {
 public:
  static int running() { return sm_running.load(); }

 private:
  template <class Task>
  friend class TaskQueue;
  static inline std::atomic<int> sm_running{0};
};

// The queue behind a service's serial worker: tasks run one at a time, in queue
// order, inside one drain at a time. push() tells the owner when to start a
// drain on its worker kit; an owner whose drain could not start ends it with
// refuse() or pause(). Any thread.
//
// The one rule for a task's exception, which owners do not catch-and-log
// themselves: it holds up none of the tasks behind it, and every such exception
// is logged once. drain() hands the first on to its caller (the worker kit,
// which logs it under the owner's tag); drainAndLog() logs that one too.
template <class Task>
class TaskQueue {
 public:
  TaskQueue() = default;
  TaskQueue(TaskQueue const&) = delete;
  TaskQueue& operator=(TaskQueue const&) = delete;

  // Queues `task`. True when no drain runs: the caller starts one, and the queue
  // counts as draining from here on.
  bool push(Task task) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tasks.push_back(std::move(task));
    if (m_draining) return false;
    m_draining = true;
    return true;
  }

  // Queues `task` only behind a running drain; false, and nothing queued, when none runs.
  bool pushIfDraining(Task task) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_draining) return false;
    m_tasks.push_back(std::move(task));
    return true;
  }

  // Calls `run(task)` for each queued task, those queued meanwhile included, and
  // ends the drain once the queue is empty. An exception leaving `run` holds up
  // none of the tasks behind it: they run in this drain, and the first such
  // exception propagates once the drain has ended; each later one is logged
  // (ERROR, tag "TaskQueue") when it is caught.
  template <class Run>
  void drain(Run&& run) {
    ++TaskQueueDrains::sm_running;
    auto const ended = lang::ScopeHelper() += [] { --TaskQueueDrains::sm_running; };
    std::exception_ptr failure;
    for (;;) {
      Task task;
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_tasks.empty()) {
          m_draining = false;
          break;
        }
        task = std::move(m_tasks.front());
        m_tasks.pop_front();
      }
      try {
        run(task);
      } catch (...) {
        if (failure)
          logFailure();
        else
          failure = std::current_exception();
      }
    }
    if (failure) std::rethrow_exception(failure);
  }

  // drain() for a caller with nobody to hand an exception to (a destructor that
  // runs what its stopped kit left): the first exception is logged as the later
  // ones are, and none leaves.
  template <class Run>
  void drainAndLog(Run&& run) {
    try {
      drain(run);
    } catch (...) {
      logFailure();
    }
  }

  // The drain that push() asked for could not start: ends it and hands back the
  // queued tasks.
  std::deque<Task> refuse() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_draining = false;
    return std::exchange(m_tasks, std::deque<Task>());
  }

  // The drain that push() asked for could not start: ends it; the tasks wait for
  // the next push or take().
  void pause() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_draining = false;
  }

  // Takes every queued task; a running drain ends when it next looks.
  std::deque<Task> take() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::exchange(m_tasks, std::deque<Task>());
  }

  // Drops every queued task. True when a drain is running.
  bool clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tasks.clear();
    return m_draining;
  }

 private:
  // Inside a handler: records the exception being handled. A listener that
  // throws from the record ends nothing but the record.
  static void logFailure() noexcept {
    try {
      try {
        throw;
      } catch (std::exception const& e) {
        LANG_LOG("TaskQueue", lang::log::PRIORITY_ERROR, "Task failed: %s", e.what());
      } catch (...) {
        LANG_LOG("TaskQueue", lang::log::PRIORITY_ERROR, "Task failed with an unknown exception");
      }
    } catch (...) {
    }
  }

  std::mutex m_mutex;
  std::deque<Task> m_tasks;  // guarded by m_mutex
  bool m_draining = false;   // guarded by m_mutex
};

}  // namespace vnt
