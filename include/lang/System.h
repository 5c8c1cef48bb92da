#pragma once

#include <cstdint>

namespace lang {

// Monotonic clock from an arbitrary origin; never goes backwards, unrelated to the
// wall clock. Safe from any thread.
class System {
 public:
  static int64_t currentTimeMillis();
  static int64_t currentTimeMicros();
};

}  // namespace lang
