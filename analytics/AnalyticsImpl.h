#pragma once

// SDK-internal: games do not include this header.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "analytics/SessionManager.h"
#include "lang/Event.h"
#include "lang/Ptr.h"
#include "vnt/Analytics.h"

namespace vnt {

// The analytics session over the pipeline: listens while the application is
// active, numbers sessions in the registry ("Analytics::Impl.session_id",
// written at each suspension) and starts a new one at the first activation and
// after 10 s or more in the background.
class Analytics::Impl : public analytics::SessionManager {
 public:
  static std::string const TAG;
  static std::string const FIELD_KEY_SESSION_ID;
  static std::string const REG_SESSION_ID;

  explicit Impl(IdentityBase* identity);
  ~Impl() override;

  // Any thread.
  void send(BaseEvent const& event);
  int sessionId() const { return m_sessionId; }

  // The parameter store of the typed events, by event address; every access
  // holds s_mutex.
  static std::recursive_mutex s_mutex;
  static std::map<BaseEvent const*, std::map<std::string, std::string>> s_eventsData;

  // Monotonic milliseconds for the session expiry; tests replace it (null: the
  // real clock).
  static void setClock(std::function<int64_t()> const& clock);

 private:
  void onActivate();
  void onSuspend();
  void startNewSession();
  static int64_t now();

  std::atomic<int> m_sessionId;
  int64_t m_sessionExpiry;  // host's thread
  bool m_suspended;         // host's thread
  bool m_activated;         // host's thread: an activation has started a session
  lang::Ptr<lang::event::Link> m_suspendLink;
  lang::Ptr<lang::event::Link> m_activateLink;
};

}  // namespace vnt
