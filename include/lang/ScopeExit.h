#pragma once

#include <utility>

namespace lang {

// Runs its function once when the scope that holds it ends, normally or by an
// exception.
template <class F>
class ScopeExit {
 public:
  explicit ScopeExit(F&& function) : m_function(std::move(function)), m_active(true) {}
  ScopeExit(ScopeExit&& other) : m_function(std::move(other.m_function)), m_active(other.m_active) {
    other.m_active = false;
  }
  ScopeExit(ScopeExit const&) = delete;
  ScopeExit& operator=(ScopeExit const&) = delete;
  ~ScopeExit() noexcept {
    if (m_active) m_function();
  }

 private:
  F m_function;
  bool m_active;
};

// `auto guard = lang::ScopeHelper() += [&] { ... };`
struct ScopeHelper {
  template <class F>
  ScopeExit<std::decay_t<F>> operator+=(F&& function) const {
    return ScopeExit<std::decay_t<F>>(std::forward<F>(function));
  }
};

}  // namespace lang
