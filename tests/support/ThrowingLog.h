#pragma once

#include <atomic>
#include <stdexcept>
#include <string>

#include "lang/Log.h"

namespace testsupport {

// A game's log listener that throws once, from the first record whose message
// starts with `prefix`: a std::length_error (as an allocation on a huge value
// raises), or an exception of no std type. Makes a worker fail at a chosen point.
class ThrowingLog : public lang::log::Listener {
 public:
  struct GameFailure {};

  ThrowingLog(std::string const& prefix, bool standard) : m_prefix(prefix), m_standard(standard) {
    lang::log::addListener(this);
  }
  ~ThrowingLog() override { lang::log::removeListener(this); }
  ThrowingLog(ThrowingLog const&) = delete;
  ThrowingLog& operator=(ThrowingLog const&) = delete;

  void onLogEvent(lang::log::Event const& e) override {
    if (e.message.compare(0, m_prefix.size(), m_prefix) != 0 || m_thrown.exchange(true)) return;
    if (m_standard) throw std::length_error("vector::_M_default_append");
    throw GameFailure();
  }

  bool thrown() const { return m_thrown; }

 private:
  std::string const m_prefix;
  bool const m_standard;
  std::atomic<bool> m_thrown{false};
};

}  // namespace testsupport
