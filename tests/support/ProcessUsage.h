#pragma once

#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <string>

namespace testsupport {

// The process's peak resident memory so far, in bytes: a test compares it before
// and after a call to bound what the call made the process hold at once.
inline long long peakResidentBytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<long long>(usage.ru_maxrss) * 1024;
}

// Processor time the process has used so far, all its threads, user and system:
// unlike the clock on the wall, other processes on a loaded machine do not add
// to it, so a bound on the work of a call stays meaningful there.
inline std::chrono::microseconds processorTime() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// Processor time the calling thread has used so far, user and system: taken
// from processorTime(), it leaves out a thread that only waits, such as a test
// pumping update while a worker does the work (its share grows with the wait,
// and with the load of the machine).
inline std::chrono::microseconds threadProcessorTime() {
  timespec time{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
  return std::chrono::seconds(time.tv_sec) + std::chrono::microseconds(time.tv_nsec / 1000);
}

// A JSON array of `bytes` bytes or a little more, all tiny values: the shape
// that costs the most per byte to parse.
inline std::string tinyValuesJson(size_t bytes) {
  std::string chunk;
  for (int i = 0; i < 4096; ++i) chunk += ",1";
  std::string text = "[1";
  text.reserve(bytes + chunk.size() + 1);
  while (text.size() < bytes) text += chunk;
  return text + "]";
}

}  // namespace testsupport
