#pragma once

#include <atomic>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "lang/Log.h"

namespace testsupport {

// A game's log listener that throws once, from the first record of the thread
// under test whose message starts with `prefix`, an exception of the given kind.
// Makes a worker fail at a chosen point.
//
// Aimed at the thread under test: with a `marker`, only a thread that has logged
// a record containing it since the listener was added (a request's trace naming
// its path, say) sets it off. Without one, a "Response: " record sets it off only
// from a thread that traced its request ("Request: ...") since then, so an
// exchange already under way on another worker does not take the throw.
class ThrowingLog : public lang::log::Listener {
 public:
  struct GameFailure {};

  enum Kind {
    LENGTH_ERROR,  // std::length_error, as an allocation on a huge value raises
    BAD_ALLOC,     // std::bad_alloc, as a failed allocation raises
    GAME_FAILURE,  // a GameFailure: an exception of no std type
  };

  ThrowingLog(std::string const& prefix, Kind kind, std::string const& marker = std::string())
      : m_prefix(prefix),
        m_kind(kind),
        m_marker(aim(prefix, marker)) {
    lang::log::addListener(this);
  }
  ~ThrowingLog() override { lang::log::removeListener(this); }
  ThrowingLog(ThrowingLog const&) = delete;
  ThrowingLog& operator=(ThrowingLog const&) = delete;

  void onLogEvent(lang::log::Event const& e) override {
    if (!m_marker.empty() && e.message.find(m_marker) != std::string::npos) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_marked.insert(std::this_thread::get_id());
    }
    if (e.message.compare(0, m_prefix.size(), m_prefix) != 0) return;
    if (!m_marker.empty()) {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_marked.count(std::this_thread::get_id()) == 0) return;
    }
    if (m_thrown.exchange(true)) return;
    switch (m_kind) {
      case LENGTH_ERROR:
        throw std::length_error("vector::_M_default_append");
      case BAD_ALLOC:
        throw std::bad_alloc();
      case GAME_FAILURE:
        break;
    }
    throw GameFailure();
  }

  bool thrown() const { return m_thrown; }

 private:
  static std::string aim(std::string const& prefix, std::string const& marker) {
    if (!marker.empty()) return marker;
    std::string const response = "Response: ";
    return prefix.compare(0, response.size(), response) == 0 ? "Request: " : std::string();
  }

  std::string const m_prefix;
  Kind const m_kind;
  std::string const m_marker;  // empty: any thread
  std::mutex m_mutex;
  std::set<std::thread::id> m_marked;  // guarded by m_mutex
  std::atomic<bool> m_thrown{false};
};

}  // namespace testsupport
