#pragma once

// SDK-internal: games do not include this header.

#include <atomic>
#include <memory>

namespace lang {

// A stop request shared by an owner and the work it started. The owner calls
// requestStop(); long waits (network exchanges above all) poll stopRequested()
// and give up. A default token never stops.
class StopToken {
 public:
  StopToken() = default;

  bool stopRequested() const { return m_state && m_state->load(std::memory_order_acquire); }
  bool stopPossible() const { return m_state != nullptr; }

  // The token of the service worker running on this thread (set by the worker
  // kit for the length of each task); a default token elsewhere.
  static StopToken current();

 private:
  friend class StopSource;
  friend class StopScope;
  explicit StopToken(std::shared_ptr<std::atomic<bool>> state) : m_state(std::move(state)) {}

  std::shared_ptr<std::atomic<bool>> m_state;
};

// The owner's side of a StopToken.
class StopSource {
 public:
  StopSource() : m_state(std::make_shared<std::atomic<bool>>(false)) {}

  void requestStop() const { m_state->store(true, std::memory_order_release); }
  bool stopRequested() const { return m_state->load(std::memory_order_acquire); }
  StopToken token() const { return StopToken(m_state); }

 private:
  std::shared_ptr<std::atomic<bool>> m_state;
};

// Makes `token` this thread's current token until the scope ends (scopes nest).
class StopScope {
 public:
  explicit StopScope(StopToken const& token);
  ~StopScope();
  StopScope(StopScope const&) = delete;
  StopScope& operator=(StopScope const&) = delete;

 private:
  StopToken m_previous;
};

}  // namespace lang
