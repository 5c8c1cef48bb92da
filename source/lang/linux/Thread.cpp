/*
 * Maps the thread calls of lang::Thread onto pthreads, carrying the pthread_t in an integer
 * handle. A thread starts with default attributes and is therefore joinable: its handle must go to
 * join or detach once, and is invalid afterwards.
 */
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include "lang/Thread.h"
#include "source/lang/ThreadPlatform.h"

static_assert(sizeof(pthread_t) <= sizeof(uintptr_t), "pthread_t must fit the handle");

namespace lang {

namespace detail {
namespace thread {

namespace {
pthread_t native(uintptr_t handle) { return static_cast<pthread_t>(handle); }
}  // namespace

bool start(uintptr_t* handle, Entry entry, void* argument) {
  pthread_t t;
  // The handle is written only on success; a failed start leaves the caller's value alone.
  if (pthread_create(&t, nullptr, entry, argument) != 0) return false;
  *handle = static_cast<uintptr_t>(t);
  return true;
}

void join(uintptr_t handle) { pthread_join(native(handle), nullptr); }
void detach(uintptr_t handle) { pthread_detach(native(handle)); }
bool isCurrent(uintptr_t handle) { return pthread_equal(native(handle), pthread_self()) != 0; }

int priority(uintptr_t handle) {
  int policy = 0;
  sched_param param{};
  if (pthread_getschedparam(native(handle), &policy, &param) != 0) return 0;
  return param.sched_priority;
}

void setPriority(uintptr_t handle, int priority) {
  int policy = 0;
  sched_param param{};
  // pthread_setschedparam sets policy and priority together, so the current policy is read first
  // and passed back unchanged.
  if (pthread_getschedparam(native(handle), &policy, &param) != 0) return;
  param.sched_priority = priority;
  pthread_setschedparam(native(handle), policy, &param);
}

}  // namespace thread
}  // namespace detail

void Thread::sleep(unsigned int milliseconds) {
  timespec request;
  // 1500 ms becomes 1 s and 500000000 ns; the remainder keeps tv_nsec below the one second
  // nanosleep accepts.
  request.tv_sec = static_cast<time_t>(milliseconds / 1000);
  request.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  nanosleep(&request, nullptr);  // an interrupted sleep returns early
}

void Thread::yield() { sched_yield(); }

unsigned int Thread::hardwareConcurrency() {
  // Computed on first use: static initialisers of other files may ask first.
  static unsigned int const s_count = [] {
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf returns -1 on failure, which counts as one processor. The result is kept, so
    // processors brought online later are not seen.
    return n < 1 ? 1u : static_cast<unsigned int>(n);
  }();
  return s_count;
}

}  // namespace lang
