/*
 * Runs the analytics session: it sends typed events with the current session id and decides on
 * activation whether the old session goes on or a new one starts. The suspend and activate events
 * of the cloud service drive it; suspension saves the id and sets an expiry time, and the next
 * activation compares the clock with that time. Typed events come from the shared parameter map
 * and leave through the session manager's log, as does the session start event.
 */
#include "analytics/AnalyticsImpl.h"

#include <limits>

#include "lang/Log.h"
#include "lang/System.h"
#include "util/JSON.h"
#include "util/RegistryAccessor.h"
#include "vnt/Cloud.h"

namespace vnt {

namespace {
int64_t const SESSION_TIMEOUT_MS = 10000;

// A local static is built on first use, so the clock can be set or read even while other static
// objects are being initialised.
std::function<int64_t()>& clockSource() {
  static std::function<int64_t()> s_clock;
  return s_clock;
}
}  // namespace

std::string const Analytics::Impl::TAG = "Analytics::Impl";
std::string const Analytics::Impl::FIELD_KEY_SESSION_ID = "session_id";
// Statics in one source file are initialised from top to bottom, so this has to stay below the two
// strings it is built from.
std::string const Analytics::Impl::REG_SESSION_ID = Analytics::Impl::TAG + "." + Analytics::Impl::FIELD_KEY_SESSION_ID;

std::recursive_mutex Analytics::Impl::s_mutex;
std::map<Analytics::BaseEvent const*, std::map<std::string, std::string>> Analytics::Impl::s_eventsData;

Analytics::Impl::Impl(IdentityBase* identity)
    : analytics::SessionManager(identity), m_sessionId(0), m_sessionExpiry(0), m_suspended(false), m_activated(false) {
  // Both callbacks capture a bare this, which is why the destructor lets go of the links while the
  // object is still whole.
  m_suspendLink = lang::event::listen(Cloud::CIRRANT_SUSPEND, [this]() { onSuspend(); });
  m_activateLink = lang::event::listen(Cloud::CIRRANT_ACTIVATE, [this]() { onActivate(); });
}

Analytics::Impl::~Impl() {
  m_activateLink = nullptr;
  m_suspendLink = nullptr;
  // The session manager's destructor stops listening and joins the dispatcher.
}

void Analytics::Impl::setClock(std::function<int64_t()> const& clock) { clockSource() = clock; }

int64_t Analytics::Impl::now() {
  std::function<int64_t()> const& clock = clockSource();
  return clock ? clock() : lang::System::currentTimeMillis();
}

void Analytics::Impl::send(BaseEvent const& event) {
  // The lock is held until the entry is erased, so a setter on another thread cannot change the
  // parameters while they are being logged.
  std::lock_guard<std::recursive_mutex> lock(s_mutex);
  auto entry = s_eventsData.find(&event);
  std::string const name = event.getName();
  if (entry == s_eventsData.end()) {
    LANG_LOG(TAG.c_str(), lang::log::PRIORITY_WARNING, "Failed to send event: %s, no parameters were set",
             name.c_str());
    return;
  }
  // Overwrites a parameter of the same name set by the game. The id is atomic because a new
  // session may start on the host's thread meanwhile.
  entry->second[FIELD_KEY_SESSION_ID] = std::to_string(m_sessionId.load());
  LANG_LOG(TAG.c_str(), lang::log::PRIORITY_DEBUG, "Logging event: %s", name.c_str());
  log(name, entry->second);
  // Sending uses the parameters up: the same event object sent again without new ones only logs
  // the warning above.
  s_eventsData.erase(entry);
}

void Analytics::Impl::onActivate() {
  LANG_LOG(TAG.c_str(), lang::log::PRIORITY_DEBUG, "Start listening to events");
  startListening();
  if (!m_activated) {
    m_activated = true;
    startNewSession();
    return;
  }
  // After a suspension at 50000 ms the expiry is 60000: an activation at 59999 continues the
  // session, one at 60000 starts the next.
  if (now() < m_sessionExpiry) return;
  m_suspended = false;
  LANG_LOG(TAG.c_str(), lang::log::PRIORITY_DEBUG, "Analytics session expired, starting a new one");
  startNewSession();
}

void Analytics::Impl::onSuspend() {
  // A suspension before the service's first activation has no session to save.
  if (!m_activated) return;
  LANG_LOG(TAG.c_str(), lang::log::PRIORITY_DEBUG, "Saving analytics session ID in registry");
  {
    util::RegistryAccessor accessor;
    accessor.registry()[REG_SESSION_ID] = util::JSON(static_cast<long long>(m_sessionId.load()));
  }
  LANG_LOG(TAG.c_str(), lang::log::PRIORITY_DEBUG, "Stop listening to events");
  stopListening();
  LANG_LOG(TAG.c_str(), lang::log::PRIORITY_DEBUG, "Starting analytics session timeout timer");
  m_sessionExpiry = now() + SESSION_TIMEOUT_MS;
  m_suspended = true;
}

// The new id is the saved one plus one, so a session saved as 42 is followed by 43. With no usable
// number in the registry the id stays as it is, 0 in a fresh process.
void Analytics::Impl::startNewSession() {
  {
    util::RegistryAccessor accessor;
    util::JSON const& registry = accessor.registry();
    if (registry.hasNumber(REG_SESSION_ID)) {
      long long const stored = registry.getInt64(REG_SESSION_ID);
      // A number without an int successor (a damaged registry) counts as none.
      if (stored >= std::numeric_limits<int>::min() && stored < std::numeric_limits<int>::max()) {
        m_sessionId = static_cast<int>(stored + 1);
      } else {
        LANG_LOG(TAG.c_str(), lang::log::PRIORITY_WARNING, "Ignoring the stored session id %lld", stored);
      }
    }
  }
  // One read of the atomic, so that the log line and the event carry the same id.
  int const id = m_sessionId;
  LANG_LOG(TAG.c_str(), lang::log::PRIORITY_DEBUG, "Sending event session started with session id: %d", id);
  log("session_started", {{FIELD_KEY_SESSION_ID, std::to_string(id)}});
}

}  // namespace vnt
