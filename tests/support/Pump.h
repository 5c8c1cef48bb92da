#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "vnt/Application.h"

namespace testsupport {

// True only while pumpUntil has this thread inside vnt::Application::update:
// callbacks check it to prove they ran inside update.
inline std::atomic<bool>& insideUpdate() {
  static std::atomic<bool> inside(false);
  return inside;
}

// Calls vnt::Application::update until `done` holds or a generous bound runs out
// (yielding between frames, never sleeping a fixed time). False on time-out.
inline bool pumpUntil(std::function<bool()> const& done, std::chrono::seconds bound = std::chrono::seconds(30)) {
  auto const deadline = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    insideUpdate() = true;
    vnt::Application::update();
    insideUpdate() = false;
    std::this_thread::yield();
  }
  return true;
}

}  // namespace testsupport
