#pragma once

#include <cstdint>

namespace lang {

// Monotonic clock from an arbitrary origin; never goes backwards, unrelated to the
// wall clock. Safe from any thread.
class System {
 public:
  static int64_t currentTimeMillis();
  static int64_t currentTimeMicros();
  // This process's id, and whether a process of id `id` runs on this machine
  // (one that ended and was reaped does not; an id may be reused).
  static long processId();
  static bool processRunning(long id);
};

}  // namespace lang
