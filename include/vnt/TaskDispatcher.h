#pragma once

// SDK-internal: games do not include this header.

#include <functional>
#include <memory>

#include "lang/Mutex.h"
#include "lang/Object.h"

namespace vnt {

// A serial queue of tasks run one at a time, in order, on one worker thread that
// exists only while tasks are queued. The dispatcher owns its worker: the
// destructor stops accepting tasks, then waits until every queued task has run.
// A task's std::exception is logged (tag "TaskDispatcher") and the queue goes on;
// any other follows the rule of TaskQueue.
class TaskDispatcher : public lang::Object {
 public:
  TaskDispatcher();
  // Must not run on the dispatcher's own worker (it would wait for itself).
  ~TaskDispatcher() override;
  TaskDispatcher(TaskDispatcher const&) = delete;
  TaskDispatcher& operator=(TaskDispatcher const&) = delete;

  // Appends a task and starts a worker when none runs; ignored once destruction
  // has begun. Safe from any thread, also from a running task.
  void enqueue(std::function<void()> const& task);
  // Drops every task that has not started.
  void clear();

 private:
  void run();

  bool m_stopped;  // guarded by m_lock
  lang::Mutex m_lock;
  struct Tasks;
  std::unique_ptr<Tasks> const m_tasks;
};

}  // namespace vnt
