#include "lang/System.h"

#include <time.h>

namespace lang {

namespace {
uint64_t monotonicNanos() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}
}  // namespace

int64_t System::currentTimeMillis() { return static_cast<int64_t>(monotonicNanos() / 1000000ull); }
int64_t System::currentTimeMicros() { return static_cast<int64_t>(monotonicNanos() / 1000ull); }

}  // namespace lang
