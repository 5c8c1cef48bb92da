#pragma once

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace benchsupport {

// The reference the host-thread queues are measured against: a mutex-protected
// staging vector swapped out and run once per frame.
class PlainQueue {
 public:
  void post(std::function<void()> fn) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_staging.push_back(std::move(fn));
  }
  void process() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_running.swap(m_staging);
    }
    for (auto& fn : m_running) fn();
    m_running.clear();
  }

 private:
  std::mutex m_mutex;
  std::vector<std::function<void()>> m_staging;
  std::vector<std::function<void()>> m_running;
};

}  // namespace benchsupport
