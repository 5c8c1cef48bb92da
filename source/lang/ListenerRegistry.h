#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace lang {
namespace detail {

// A process-wide listener set that threads dispatch through while others add and
// remove listeners. Dispatch reads an immutable snapshot without a lock; changes
// publish a new snapshot under a mutex. remove() returns only once no dispatch can
// still reach the removed listener, so its owner may destroy it right after.
//
// `State` is created with the first listener and dropped with the last one (the
// log keeps its formatting buffer there).
template <typename Listener, typename State>
class ListenerRegistry {
 public:
  struct Snapshot {
    std::vector<Listener*> listeners;  // ascending addresses, each once
    std::shared_ptr<State> state;
    uint64_t generation = 0;  // order of publication
  };
  typedef std::shared_ptr<Snapshot const> SnapshotPtr;

  // Marks the calling thread as dispatching while it lives (see remove()).
  class DispatchScope {
   public:
    DispatchScope() { ++depth(); }
    ~DispatchScope() { --depth(); }
    DispatchScope(DispatchScope const&) = delete;
    DispatchScope& operator=(DispatchScope const&) = delete;
  };

  // The cheap test of the fast path: false while no listener is registered.
  bool any() const { return m_any.load(std::memory_order_acquire); }

  // The current snapshot, null when no listener is registered.
  SnapshotPtr snapshot() const {
    if (!any()) return SnapshotPtr();
    return std::atomic_load(&m_current);
  }

  void add(Listener* listener) {
    std::lock_guard<std::mutex> lock(m_changeMutex);
    SnapshotPtr old = std::atomic_load(&m_current);
    Snapshot next;
    if (old) {
      if (std::binary_search(old->listeners.begin(), old->listeners.end(), listener, Less())) return;
      next = *old;
    } else {
      next.state = std::make_shared<State>();
    }
    next.listeners.insert(std::lower_bound(next.listeners.begin(), next.listeners.end(), listener, Less()),
                          listener);
    publish(make(std::move(next)));
  }

  // Blocks until dispatches that started before the removal have returned, so a
  // caller must not hold a lock that a listener's callback takes. Called from
  // inside a callback (which the contract forbids) it does not wait.
  void remove(Listener* listener) {
    uint64_t removedIn;
    {
      std::lock_guard<std::mutex> lock(m_changeMutex);
      SnapshotPtr old = std::atomic_load(&m_current);
      if (!old) return;
      auto it = std::lower_bound(old->listeners.begin(), old->listeners.end(), listener, Less());
      if (it == old->listeners.end() || *it != listener) return;
      removedIn = old->generation;
      if (old->listeners.size() == 1) {
        publish(SnapshotPtr());
      } else {
        Snapshot next = *old;
        next.listeners.erase(next.listeners.begin() + (it - old->listeners.begin()));
        publish(make(std::move(next)));
      }
    }
    if (depth() > 0) return;
    // Snapshots up to the one the listener was removed from are held only by
    // dispatches that started earlier; wait until those are gone.
    std::unique_lock<std::mutex> lock(m_retireMutex);
    m_retired.wait(lock, [&] { return m_live.empty() || *m_live.begin() > removedIn; });
  }

 private:
  struct Less {
    bool operator()(Listener* a, Listener* b) const { return std::less<Listener*>()(a, b); }
  };

  static int& depth() {
    static thread_local int s_depth = 0;
    return s_depth;
  }

  // Called with m_changeMutex held.
  SnapshotPtr make(Snapshot&& value) {
    value.generation = ++m_generation;
    {
      std::lock_guard<std::mutex> lock(m_retireMutex);
      m_live.insert(value.generation);
    }
    return SnapshotPtr(new Snapshot(std::move(value)), [this](Snapshot const* s) {
      uint64_t const generation = s->generation;
      delete s;
      std::lock_guard<std::mutex> lock(m_retireMutex);
      m_live.erase(generation);
      m_retired.notify_all();
    });
  }

  // Called with m_changeMutex held.
  void publish(SnapshotPtr next) {
    bool const present = static_cast<bool>(next);
    if (!present) m_any.store(false, std::memory_order_release);
    std::atomic_store(&m_current, std::move(next));
    if (present) m_any.store(true, std::memory_order_release);
  }

  std::mutex m_changeMutex;
  SnapshotPtr m_current;
  std::atomic<bool> m_any{false};
  uint64_t m_generation = 0;  // guarded by m_changeMutex
  std::mutex m_retireMutex;
  std::condition_variable m_retired;
  std::set<uint64_t> m_live;  // generations of the snapshots in existence, guarded by m_retireMutex
};

}  // namespace detail
}  // namespace lang
