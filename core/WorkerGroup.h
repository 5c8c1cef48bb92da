#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "lang/Ptr.h"
#include "lang/Thread.h"

namespace vnt {

// The workers of one service object. Each `start` runs its task on a new
// lang::Thread; `waitForAll` returns once every one of them has ended, the thread
// itself and not just its task: a thread still unwinding (its thread-local
// cleanup, the libraries' per-thread state) after the owner is gone would outlive
// the code and the process state it runs on. Threads whose task has returned are
// joined at the next start.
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

  // Blocks until every started task has returned and its thread has ended. Not
  // from one of the tasks.
  void waitForAll();

 private:
  void run(uint64_t id, std::function<void()> const& task);
  // Takes the threads whose task has returned; releasing them joins them.
  std::vector<lang::Ptr<lang::Thread>> takeFinished();

  std::mutex m_mutex;
  std::condition_variable m_idle;
  int m_running = 0;
  uint64_t m_nextId = 0;
  std::map<uint64_t, lang::Ptr<lang::Thread>> m_threads;  // joining threads not yet reaped
  std::vector<uint64_t> m_finished;                        // ids whose task has returned
};

}  // namespace vnt
