#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "vnt/Application.h"

namespace testsupport {

// Calls vnt::Application::update until `done` holds or a generous bound runs out
// (yielding between frames, never sleeping a fixed time). False on time-out.
inline bool pumpUntil(std::function<bool()> const& done, std::chrono::seconds bound = std::chrono::seconds(30)) {
  auto const deadline = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    vnt::Application::update();
    std::this_thread::yield();
  }
  return true;
}

}  // namespace testsupport
