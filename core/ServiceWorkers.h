#pragma once

// SDK-internal: games do not include this header.

#include <condition_variable>
#include <functional>
#include <mutex>

#include "lang/StopToken.h"

namespace vnt {

// The worker kit of every service: runs blocking work off the host's thread and
// hands results back to it. A service picks one of two policies:
//
// JOINED: the kit is a member of the service object and the owner's destructor
//   calls stop() first: it signals stop, drops every queued result, then waits
//   for the running tasks (a task observes the stop through its StopToken, which
//   aborts a network exchange). The object is then freed as usual.
//
// RELEASED: the kit is a member of an implementation object that the service's
//   facade never deletes; the facade calls release(destroy). Queued results are
//   dropped at once and `destroy` (which deletes the implementation) runs on the
//   host's thread: at once when no task runs, else in the update pass after the
//   last task ended. The facade's destructor never waits.
//
// In both policies a result posted with post() runs inside
// vnt::Application::update only while the kit is live: stop() and release()
// cancel under the lock that gates posting, so nothing queued after them runs.
// Every task runs on a joinable thread of lang::workers; tasks must not block
// without a bound.
class ServiceWorkers {
 public:
  enum Policy { JOINED, RELEASED };

  // `tag` names the service in log records (a string literal).
  ServiceWorkers(Policy policy, char const* tag);
  // JOINED: stop(). RELEASED: the implementation being deleted by its `destroy`.
  ~ServiceWorkers();
  ServiceWorkers(ServiceWorkers const&) = delete;
  ServiceWorkers& operator=(ServiceWorkers const&) = delete;

  Policy policy() const { return m_policy; }

  // Runs `task` on a new worker thread and returns at once; false, and nothing
  // runs, once stopped or released. Throws lang::Exception "Creating thread
  // failed" when no thread can be made. An exception leaving the task is logged
  // at ERROR under the tag. Any thread.
  bool start(std::function<void()> const& task);

  // Counts work that runs outside the kit's threads (a chain of callbacks that
  // ends in a task or a report) as a running task until unhold(); false, and
  // nothing counted, once stopped or released. Any thread.
  bool hold();
  void unhold();

  // Queues `fn` for the host's thread; dropped once stopped or released, and
  // skipped at delivery when the kit stopped meanwhile. Any thread.
  void post(std::function<void()> const& fn);
  // The same after `seconds` of update time.
  void postDelay(float seconds, std::function<void()> const& fn);

  // True once stop() or release() began.
  bool stopping() const;
  // Raised by stop() and release(); a task reads it also through
  // lang::StopToken::current().
  lang::StopToken stopToken() const { return m_stop.token(); }
  // Tasks running now.
  int running() const;

  // JOINED only: signals stop, drops queued results, waits for the running
  // tasks and joins their threads. Idempotent. Never from one of the tasks.
  void stop();

  // JOINED only: waits until no task runs and joins their threads, without
  // stopping: later starts run as usual. Never from one of the tasks.
  void waitForIdle();

  // RELEASED only: signals stop, drops queued results, then runs `destroy` on
  // the host's thread after the last task (at once, inside this call, when none
  // runs). Call once, on the host's thread; afterwards the owner touches nothing
  // of the implementation.
  void release(std::function<void()> const& destroy);

  // True on a thread running one of this kit's tasks.
  bool onWorker() const;

 private:
  void run(std::function<void()> const& task, std::function<void()> const& workDone);
  void leave();

  Policy const m_policy;
  char const* const m_tag;
  lang::StopSource const m_stop;

  mutable std::mutex m_mutex;
  std::condition_variable m_idle;
  int m_running;                    // guarded by m_mutex
  bool m_stopping;                  // guarded by m_mutex
  std::function<void()> m_destroy;  // guarded by m_mutex; RELEASED, set by release()
};

}  // namespace vnt
