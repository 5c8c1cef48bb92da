#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

namespace vnt {

// The detached workers of one service object. Each `start` runs its task on a new
// detached lang::Thread; `waitForAll` returns once none of them is still running.
//
// A service whose workers read its fields (the identity above all) and queue
// callbacks under its address calls waitForAll in its destructor before
// vnt::cancelPendingCallbacks: cancelling first would let a late worker register
// the address again and deliver to an object that is gone.
class WorkerGroup {
 public:
  WorkerGroup() = default;
  // Waits for the workers still running.
  ~WorkerGroup();
  WorkerGroup(WorkerGroup const&) = delete;
  WorkerGroup& operator=(WorkerGroup const&) = delete;

  // Starts `task` on a new thread and returns at once. The task must catch what it
  // can throw (the thread wrapper ends the process on an escaping exception).
  // Throws lang::Exception "Creating thread failed" when no thread can be made.
  void start(std::function<void()> const& task);

  // Blocks until every started task has returned. Not from one of the tasks.
  void waitForAll();

 private:
  void run(std::function<void()> const& task);

  std::mutex m_mutex;
  std::condition_variable m_idle;
  int m_running = 0;
};

}  // namespace vnt
