#pragma once

// Stands in for pthread_create so that a test can make the platform refuse the
// next threads started by the thread under test: include it in one source file
// of a test program only.
//
//   testsupport::threadStartFailures() = 1;   // the next start made by this thread fails
//   service.call();                            // starts its worker here: refused
//   EXPECT_EQ(0, testsupport::threadStartFailures().load());
//
// Threads started meanwhile by any other thread (servers, the kit's own
// workers) are not counted and start as usual.

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>

namespace testsupport {

// How many of the next thread creations of one thread fail with EAGAIN: the
// thread that set the count last.
class ThreadStartFailures {
 public:
  ThreadStartFailures& operator=(int count) {
    m_thread.store(pthread_self());
    m_count.store(count);
    return *this;
  }
  int load() const { return m_count.load(); }

  // True, counting it, when a start made by the calling thread is to fail.
  bool takeForCaller() {
    if (m_count.load() <= 0 || !pthread_equal(m_thread.load(), pthread_self())) return false;
    int count = m_count.load();
    while (count > 0 && !m_count.compare_exchange_weak(count, count - 1)) {
    }
    return count > 0;
  }

 private:
  std::atomic<int> m_count{0};
  std::atomic<pthread_t> m_thread{pthread_t()};
};

inline ThreadStartFailures& threadStartFailures() {
  static ThreadStartFailures failures;
  return failures;
}

}  // namespace testsupport

extern "C" int pthread_create(pthread_t* thread, pthread_attr_t const* attributes, void* (*entry)(void*),
                              void* argument) {
  if (testsupport::threadStartFailures().takeForCaller()) return EAGAIN;
  using Create = int (*)(pthread_t*, pthread_attr_t const*, void* (*)(void*), void*);
  static Create const real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  return real(thread, attributes, entry, argument);
}
