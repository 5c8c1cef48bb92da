#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "core/ServiceWorkers.h"
#include "lang/Log.h"
#include "lang/Mutex.h"
#include "lang/StopToken.h"
#include "util/JSON.h"

namespace vnt {

class IdentityLevel2;

// Copies the library's log records to the test-device service, so a registered
// test device can be watched from the server. Records at or below the threshold
// are cached and sent as one JSON POST ({"logs": [...]}, "session" 1
// "apps/<client id>/test_devices/<device name>/logs") every 5 seconds of update
// time, or at once when 10 have gathered. The first failed POST stops the logger
// until the next startLogging.
//
// onLogEvent runs on every logging thread; the threshold and the enabled flag are
// atomics, the cache is guarded by its own lock. Timed flushes run on the host's
// thread inside vnt::Application::update. Each batch is posted on a thread of the
// logger's own, one POST at a time. The identity must stay alive until it is
// released (releaseIdentity) or the logger is destroyed; both abort the batches
// being sent and wait for them to end, which a silent server cannot delay.
class ServerLogger : public lang::log::Listener {
 public:
  // Seconds between timed flushes, and the cache size that flushes at once.
  static constexpr float FLUSH_INTERVAL = 5.0f;
  static constexpr size_t FLUSH_COUNT = 10;

  // The process-wide instance, made by the first call with that call's identity
  // (null makes one that can never start); later arguments are ignored, except
  // that an instance whose identity was released takes the next non-null one.
  // It lives until the process ends: threads may log while the process exits.
  static ServerLogger* getInstance(IdentityLevel2* identity);
  // For an identity that is going away: when the process-wide instance exists
  // and works under `identity`, it stops, drops its cache, aborts the batches
  // being sent, waits for them to end and forgets the identity. Does nothing
  // otherwise. Not from a sending thread.
  static void releaseIdentity(IdentityLevel2* identity);

  // The path is taken from the identity (its device identity's client id and
  // this device's name) once, here; without an identity the logger never starts.
  explicit ServerLogger(IdentityLevel2* identity);
  // Stops logging, drops the pending ticks, aborts the batches being sent and
  // waits for them. On the host's thread.
  ~ServerLogger() override;
  ServerLogger(ServerLogger const&) = delete;
  ServerLogger& operator=(ServerLogger const&) = delete;

  // Sets the threshold from "ERROR", "WARN", "INFO" or "DEBUG" (exact case; any
  // other text gives 0) and, when not running, starts with a valid threshold:
  // registers as a log listener and begins the 5-second ticks. Any thread (the
  // login that asks for it runs on a worker).
  void startLogging(std::string level);
  // Leaves the log listeners; the cache keeps its records.
  void stopLogging();
  bool isEnabled() const { return m_enabled.load(); }

  // Caches the record when its priority is at most the threshold; the tenth
  // cached record flushes on this thread.
  void onLogEvent(lang::log::Event const& record) override;

  static int stringToLevel(std::string text);
  // "ERROR", "WARN", "INFO", "DEBUG" for priorities 1 to 4, "OFF" for any other.
  static std::string levelToString(int priority);

  // Hands the cached records to a sending thread; with `repeat`, and while
  // running, queues the next tick.
  void flushCache(bool repeat);
  // Sends one batch (on its sending thread); any failure stops the logger, except
  // the abort of a release.
  void doFlush(bool, std::vector<util::JSON> records);

  // Blocks until every batch handed to a sending thread has been sent (or has
  // failed).
  void waitForSenders() { m_senders.waitForIdle(); }

  // The method part of the log request; empty without an identity.
  std::string getPath();
  int getThreshold() const { return m_level.load(); }

 private:
  void bind(IdentityLevel2* identity);
  void release(IdentityLevel2* identity);
  void scheduleTick();

  // The path and the identity change only under m_stateMutex.
  std::string m_path;
  std::vector<util::JSON> m_cache;
  IdentityLevel2* m_identity;
  // Raised when the identity is released (then replaced) and on destruction: the
  // exchanges of the batches sent under it abort. Guarded by m_stateMutex.
  lang::StopSource m_sendStop;
  lang::Mutex m_cacheMutex;
  lang::Mutex m_postMutex;
  // Orders starts, stops and identity changes; onLogEvent never takes it.
  lang::Mutex m_stateMutex;
  std::atomic<bool> m_enabled;
  std::atomic<int> m_level;
  // An identity was released: the next one offered is taken.
  bool m_released;
  ServiceWorkers m_senders;  // joined
};

}  // namespace vnt
