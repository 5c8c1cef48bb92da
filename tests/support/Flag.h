#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace testsupport {

// A one-shot flag a test thread can wait on. set() notifies under the lock, so the
// flag may be destroyed as soon as a waiter returns.
class Flag {
 public:
  void set() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_set = true;
    m_condition.notify_all();
  }
  // False when the flag was not set within the (generous) bound.
  bool wait(std::chrono::seconds bound = std::chrono::seconds(30)) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_condition.wait_for(lock, bound, [this] { return m_set; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_condition;
  bool m_set = false;
};

}  // namespace testsupport
