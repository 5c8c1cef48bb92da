/*
 * Implements an event that threads can set, reset and wait for, on a pthread mutex and condition
 * variable. The flag is the real state and the condition only announces a change of it. It stays
 * set until reset, so one set releases the current waiters and lets later ones pass at once. Waits
 * first read the flag without the mutex and lock only if they may have to sleep.
 */
#include "lang/Signal.h"

#include <errno.h>
#include <pthread.h>
#include <time.h>

#include <cstdlib>

#include "lang/Atomic.h"
#include "lang/Exception.h"
#include "lang/Log.h"

namespace lang {

namespace {
char const* const kTag = "lang::Signal";
}  // namespace

class Signal::Impl {
 public:
  // Scoped guard of the mutex; `operation` names the caller in a failure record.
  class Lock {
   public:
    Lock(Impl* impl, char const* operation) : m_impl(impl), m_operation(operation) {
      int rc = pthread_mutex_lock(&m_impl->m_mutex);
      if (rc != 0) {
        log::log(kTag, __FILE__, "Lock", __LINE__, log::PRIORITY_ERROR, "%s: pthread_mutex_lock: %d", m_operation, rc);
        // Going on without the mutex would break the hand-over between set and wait, so the
        // process ends here.
        std::abort();
      }
    }
    ~Lock() { pthread_mutex_unlock(&m_impl->m_mutex); }
    Lock(Lock const&) = delete;
    Lock& operator=(Lock const&) = delete;

   private:
    Impl* m_impl;
    char const* m_operation;
  };

  // A throwing constructor does not run ~Impl, so each failure path destroys what has been
  // initialised before it.
  explicit Impl(bool initiallySet) : m_flag(initiallySet) {
    int rc = pthread_mutex_init(&m_mutex, nullptr);
    if (rc != 0) throw Exception(Format("lang::Signal: pthread_mutex_init: {0}", rc));
    pthread_condattr_t attr;
    rc = pthread_condattr_init(&attr);
    if (rc != 0) {
      pthread_mutex_destroy(&m_mutex);
      throw Exception(Format("lang::Signal: pthread_condattr_init: {0}", rc));
    }
    // Timed waits use an absolute deadline on the monotonic clock, immune to
    // changes of the wall clock.
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    rc = pthread_cond_init(&m_cond, &attr);
    pthread_condattr_destroy(&attr);
    if (rc != 0) {
      pthread_mutex_destroy(&m_mutex);
      throw Exception(Format("lang::Signal: pthread_cond_init: {0}", rc));
    }
  }
  // No thread may still be waiting: destroying a condition variable with waiters is undefined.
  ~Impl() {
    pthread_cond_destroy(&m_cond);
    pthread_mutex_destroy(&m_mutex);
  }

  pthread_mutex_t m_mutex;
  pthread_cond_t m_cond;
  atomic<bool> m_flag;
};

Signal::Signal(bool initiallySet) : m_impl(new Impl(initiallySet)) {}

Signal::~Signal() { delete m_impl; }

void Signal::set() {
  // The store needs the mutex although the flag is atomic. Without it, a set could fall between a
  // waiter's check and its sleep, and the broadcast would be missed.
  Impl::Lock lock(m_impl, "set");
  m_impl->m_flag.store(true, memory_order_seq_cst);
  pthread_cond_broadcast(&m_impl->m_cond);
}

// A woken waiter that has not yet rechecked the flag goes back to sleep if the reset gets the
// mutex first.
void Signal::reset() {
  Impl::Lock lock(m_impl, "reset");
  m_impl->m_flag.store(false, memory_order_seq_cst);
}

void Signal::wait() {
  if (m_impl->m_flag.load(memory_order_acquire)) return;
  Impl::Lock lock(m_impl, "wait");
  // pthread_cond_wait may wake without a broadcast, hence the loop. It releases the mutex while
  // asleep and holds it again on return.
  while (!m_impl->m_flag.load(memory_order_acquire)) {
    int rc = pthread_cond_wait(&m_impl->m_cond, &m_impl->m_mutex);
    if (rc != 0) {
      log::log(kTag, __FILE__, "wait", __LINE__, log::PRIORITY_ERROR, "wait: pthread_cond_wait: %d", rc);
      std::abort();
    }
  }
}

bool Signal::wait(unsigned int milliseconds) {
  if (m_impl->m_flag.load(memory_order_acquire)) return true;
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += static_cast<time_t>(milliseconds / 1000);
  deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
  // tv_nsec must stay below one second. 1500 ms added to 0.7 s gives 1 s and 1200000000 ns,
  // carried to 2 s and 200000000 ns.
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  Impl::Lock lock(m_impl, "wait(timeout)");
  while (!m_impl->m_flag.load(memory_order_acquire)) {
    int rc = pthread_cond_timedwait(&m_impl->m_cond, &m_impl->m_mutex, &deadline);
    // After a time-out the flag is not looked at again, as a set racing the end of
    // the wait may leave it set for the next caller.
    if (rc == ETIMEDOUT) return false;
    if (rc != 0) {
      log::log(kTag, __FILE__, "wait", __LINE__, log::PRIORITY_ERROR, "wait(timeout): pthread_cond_wait: %d", rc);
      std::abort();
    }
  }
  return true;
}

}  // namespace lang
