#pragma once

// SDK-internal: games do not include this header.

#include <google/protobuf/message_lite.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "analytics/EventQueue.h"
#include "analytics/analyticsevents.pb.h"
#include "core/ServiceWorkers.h"
#include "lang/Object.h"
#include "lang/Signal.h"
#include "vnt/BuildSettings.h"

namespace vnt {

class IdentityBase;

namespace analytics {

// Time source and wait of the dispatcher's worker; tests replace them.
class DispatcherClock {
 public:
  virtual ~DispatcherClock();
  // Monotonic milliseconds.
  virtual int64_t now() const;
  // Returns when `signal` is set or `milliseconds` ran out.
  virtual void wait(lang::Signal& signal, unsigned milliseconds);
};

// Moves queued events into event logs grouped by access token, keeps the logs
// not yet delivered in the gzip-compressed "vnt_analog.pb" of the application
// data folder, and uploads each log to the collector ("collector" 1.0
// "events"). A collector's 400 discards a log; other failures keep it for the
// next pass. The file is trimmed, oldest logs and events first, when it passes
// the cap or its events would inflate past what the reader reads back. Events
// leave the queue only once written to the file or delivered: a pass whose
// write fails (a full disk) or that cannot have the file's lock still uploads
// the queued events from memory, and what neither reached stays queued for the
// next pass. Writers of one folder share the file: a pass claims the logs it
// uploads in the file under its lock (until a lease runs out, or its process
// ends), so each log goes out once, and settles them under the lock afterwards.
//
// Workers: joined. One long-lived worker, made by the first start(), wakes every
// interval (10 s in the first minute after the first start) and after every
// 30th queued event; while started it runs passes, while stopped it only writes
// queued events to the file. The destructor aborts an exchange under way, lets
// the worker write the queued events once more and joins it. Exchanges of the
// worker are bounded by the request timeout (30 s without one) plus a margin.
// The identity and the queue must outlive the dispatcher.
class EventDispatcher : public lang::Object, public EventQueueListener {
 public:
  static char const* const LOGFILE_NAME;
  static int const MAX_TIME_OFFSET = 3600;

  // `clock`, not owned, replaces the real one (null: the real one). The stored log
  // is read back while it inflates to less than `readBound` bytes, and written so.
  EventDispatcher(IdentityBase* identity, EventQueue* queue, unsigned intervalMs, std::size_t maxFileSize,
                  DispatcherClock* clock = nullptr, std::size_t readBound = VNT_ANALYTICS_LOG_MAX_BYTES);
  ~EventDispatcher() override;

  // Host's thread.
  void start();
  void stop();

  // Any thread; wakes the worker after PUSHED.
  void onEventQueueChanged(ChangeType type) override;

  // One pass: load the file, take the queued events (with stored logs only when
  // the queue is fuller than `queueFillThreshold`), claim the logs no other pass
  // holds and write, upload them, then settle them in the file as it is by then.
  // Blocks on the network: never on the host's thread.
  void processPendingEvents(float queueFillThreshold, int connectionTimeoutMs);
  // Queued events into the file, nothing uploaded.
  void flushPendingEvents();

  bool hasPendingEvents() const;
  int persistedEventCount();
  int getServerTimeOffsetSeconds() const { return m_serverTimeOffsetSeconds; }
  static std::string logFileName() { return LOGFILE_NAME; }

  // Queued events copied into a log by popAndConvertPendingEvents; they stay
  // queued until released.
  struct TakenEvents {
    std::uint64_t mark = 0;  // for EventQueue::releaseLoggedEvents
    std::size_t count = 0;
    int log = -1;  // the log whose last `count` events they are; -1 for none
  };

  // The steps of a pass.
  void loadStoredLogs(StoredLogs& logs);
  bool hasStoredEventsForCurrentToken(StoredLogs const& logs, int& index);
  // Appends the queued events to the log of the current token, leaving them
  // queued: the caller releases them once stored or delivered.
  TakenEvents popAndConvertPendingEvents(StoredLogs& logs);
  void writeRecentSerializedEventsToDisk(StoredLogs& logs);
  void removeOldEvents(StoredLogs& logs, float ratio);
  static std::string serializeToCodedString(google::protobuf::MessageLite const* message);
  void writeSerializedEventsToDisk(std::string const& bytes);
  void clear();
  void uploadEventLog(EventLog& log, int connectionTimeoutMs);

 private:
  class PassArena;

  // Logs one pass claims at most.
  static int const MAX_CLAIMED_LOGS = 1000;
  // Another pass, alive, uploads the log now.
  static bool claimHeld(EventLog const& log, int64_t now);
  // How long a claim of `logs` logs holds.
  static int64_t claimLeaseMs(int logs);
  // Settles what earlier passes uploaded but could not write to the file.
  void applyUnsettled(StoredLogs& logs);

  // Uploads one log: true when it left the client (delivered, or refused with
  // 400); otherwise a copy goes to `failures` for the next pass.
  bool sendOrKeep(EventLog& log, StoredLogs& failures, int connectionTimeoutMs);
  void waitAndProcessPendingEvents();
  static std::string logFilePath();
  static std::string logFileVersion();
  void flushLogged();
  void synchronizeTime();
  // The access token (device fallback); "" with a log line (`failure`: its text)
  // when none can be had.
  std::string currentToken(char const* failure);

  std::recursive_mutex m_mutex;  // held for each pass, load, write, clear and upload
  // Kept from pass to pass: the messages of a pass without stored logs go there,
  // neither taken from the heap nor handed back to it.
  std::unique_ptr<char[]> m_passMemory;  // guarded by m_mutex
  bool m_passMemoryInUse;                // guarded by m_mutex
  lang::Signal m_signal;
  IdentityBase* const m_identityBase;
  EventQueue* const m_queue;
  std::atomic<bool> m_threadActive;
  std::atomic<bool> m_running;
  std::atomic<int64_t> m_firstWindowEnd;
  bool m_timeSynced;  // guarded by m_mutex
  // Claims of logs uploaded (true: delivered or refused; false: failed) whose
  // outcome the file does not hold yet. Guarded by m_mutex.
  std::map<std::string, bool> m_unsettled;
  bool m_firstStart;  // host's thread
  std::atomic<int> m_serverTimeOffsetSeconds;
  std::size_t const m_maxFileSize;
  std::size_t const m_readBound;
  std::atomic<unsigned> m_interval;
  unsigned const m_configuredInterval;
  DispatcherClock m_realClock;
  DispatcherClock* const m_clock;
  ServiceWorkers m_workers;
};

}  // namespace analytics
}  // namespace vnt
