/*
 * Answers questions about time and processes through direct system calls.
 */
#include "lang/System.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace lang {

namespace {
uint64_t monotonicNanos() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}
}  // namespace

// Counts from an unspecified start, not from a calendar date, so only differences between two
// readings mean anything.
int64_t System::currentTimeMillis() { return static_cast<int64_t>(monotonicNanos() / 1000000ull); }
int64_t System::currentTimeMicros() { return static_cast<int64_t>(monotonicNanos() / 1000ull); }

long System::processId() { return static_cast<long>(::getpid()); }

bool System::processRunning(long id) {
  // kill treats zero and negative ids as process groups, not single processes. Signal 0 below only
  // checks and delivers nothing.
  if (id <= 0) return false;
  // Another user's process cannot be signalled, but runs.
  return ::kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM;
}

}  // namespace lang
