#pragma once

#include <cstdint>

#include "core/CloudDetail.h"
#include "lang/EventQueue.h"
#include "vnt/Application.h"

namespace testsupport {

// Drives vnt::Application::update with a clock the test moves by hand, starting
// from a clean queue and an update clock as at load.
class FakeClock {
 public:
  FakeClock() {
    s_now = 1000000;
    vnt::detail::setUpdateClock(&now);
    vnt::detail::resetUpdateClock();
    lang::event::clearEvents();
    vnt::Application::update();  // the first update after load: a 0.2 s step
  }
  ~FakeClock() {
    lang::event::clearEvents();
    vnt::detail::setUpdateClock(nullptr);
  }
  FakeClock(FakeClock const&) = delete;
  FakeClock& operator=(FakeClock const&) = delete;

  static int64_t now() { return s_now; }
  void advance(int64_t milliseconds) { s_now += milliseconds; }
  // One frame of `milliseconds`, then an update.
  void frame(int64_t milliseconds) {
    advance(milliseconds);
    vnt::Application::update();
  }

 private:
  static inline int64_t s_now = 0;
};

}  // namespace testsupport
