#include "analytics/EventDispatcher.h"

#include <google/protobuf/arena.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "analytics/EventConverter.h"
#include "analytics/LogFileFormat.h"
#include "analytics/StringInputStream.h"
#include "core/LeasedClaims.h"
#include "io/AppDataFileLock.h"
#include "io/AppDataInputStream.h"
#include "io/AppDataOutputStream.h"
#include "io/BasicFileSystem.h"
#include "lang/Log.h"
#include "lang/Ptr.h"
#include "lang/System.h"
#include "net/HttpRequest.h"
#include "vnt/Body.h"
#include "vnt/BuildSettings.h"
#include "vnt/Exception.h"
#include "vnt/HttpCloudClient.h"
#include "vnt/IdentityBase.h"
#include "vnt/ServiceRequest.h"
#include "vnt/Time.h"

namespace vnt {
namespace analytics {

namespace {

char const* const TAG = "Analytics::EventDispatcher";
unsigned const FIRST_INTERVAL_MS = 10000;
int64_t const FIRST_WINDOW_MS = 60000;
float const STORED_FILL_THRESHOLD = 0.8f;

}  // namespace

// The messages of one pass. Without stored logs they are at most a queue's worth:
// they go on an arena over the dispatcher's kept memory, built and dropped in
// bulk, with no memory taken from the heap or handed back to it. Stored logs can
// be far larger than that memory; they stay on the heap, whose small blocks it
// keeps for the next pass (an arena's large blocks, all freed at once, would
// have the heap trimmed and faulted in again on every pass).
class EventDispatcher::PassArena {
 public:
  explicit PassArena(EventDispatcher& owner)
      : m_owner(owner), m_memory(claim(owner)), m_arena(options(m_memory)),
        m_logs(m_memory ? google::protobuf::Arena::CreateMessage<StoredLogs>(&m_arena) : &m_heapLogs) {}
  ~PassArena() {
    if (m_memory) m_owner.m_passMemoryInUse = false;
  }
  PassArena(PassArena const&) = delete;
  PassArena& operator=(PassArena const&) = delete;

  StoredLogs& logs() { return *m_logs; }

 private:
  // The kept memory, unless the file holds logs or a pass under way (the mutex
  // is recursive) holds it.
  static char* claim(EventDispatcher& owner) {
    if (VNT_ANALYTICS_PASS_MEMORY_BYTES == 0 || owner.m_passMemoryInUse) return nullptr;
    std::error_code error;
    std::uintmax_t const stored = std::filesystem::file_size(logFilePath(), error);
    if (!error && stored > 0) return nullptr;
    if (!owner.m_passMemory) owner.m_passMemory.reset(new char[VNT_ANALYTICS_PASS_MEMORY_BYTES]);
    owner.m_passMemoryInUse = true;
    return owner.m_passMemory.get();
  }
  static google::protobuf::ArenaOptions options(char* memory) {
    google::protobuf::ArenaOptions options;
    if (memory) {
      options.initial_block = memory;
      options.initial_block_size = VNT_ANALYTICS_PASS_MEMORY_BYTES;
    }
    return options;
  }

  EventDispatcher& m_owner;
  char* const m_memory;
  google::protobuf::Arena m_arena;
  StoredLogs m_heapLogs;
  StoredLogs* const m_logs;
};

char const* const EventDispatcher::LOGFILE_NAME = "vnt_analog.pb";

std::string EventDispatcher::logFilePath() { return io::AppDataInputStream::path() + "/" + LOGFILE_NAME; }
int const EventDispatcher::MAX_TIME_OFFSET;

DispatcherClock::~DispatcherClock() = default;

int64_t DispatcherClock::now() const { return lang::System::currentTimeMillis(); }

void DispatcherClock::wait(lang::Signal& signal, unsigned milliseconds) { signal.wait(milliseconds); }

EventDispatcher::EventDispatcher(IdentityBase* identity, EventQueue* queue, unsigned intervalMs,
                                 std::size_t maxFileSize, DispatcherClock* clock, std::size_t readBound)
    : m_passMemoryInUse(false),
      m_signal(false),
      m_identityBase(identity),
      m_queue(queue),
      m_threadActive(false),
      m_running(false),
      m_firstWindowEnd(0),
      m_timeSynced(false),
      m_firstStart(true),
      m_serverTimeOffsetSeconds(0),
      m_maxFileSize(maxFileSize),
      m_readBound(readBound),
      m_interval(intervalMs),
      m_configuredInterval(intervalMs),
      m_clock(clock ? clock : &m_realClock),
      m_workers(ServiceWorkers::JOINED, TAG) {
  m_queue->addListener(this);
}

EventDispatcher::~EventDispatcher() {
  stop();
  m_queue->removeListener(this);
  if (m_threadActive) {
    m_threadActive = false;
    m_signal.set();
  }
  // Raises the worker's stop token (an exchange under way fails at once), then
  // waits for its last flush.
  m_workers.stop();
}

void EventDispatcher::start() {
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "%s", "start");
  m_running = true;
  m_firstWindowEnd = m_clock->now() + FIRST_WINDOW_MS;
  if (m_firstStart && m_interval > FIRST_INTERVAL_MS) {
    m_firstStart = false;
    m_interval = FIRST_INTERVAL_MS;
  }
  if (!m_threadActive) {
    m_threadActive = true;
    m_workers.start([this] { waitAndProcessPendingEvents(); });
  }
}

void EventDispatcher::stop() {
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "%s", "stop");
  m_running = false;
  m_signal.set();
}

void EventDispatcher::onEventQueueChanged(ChangeType type) {
  if (type == PUSHED) m_signal.set();
}

void EventDispatcher::waitAndProcessPendingEvents() {
  while (m_threadActive) {
    if (m_clock->now() >= m_firstWindowEnd) m_interval = m_configuredInterval;
    m_clock->wait(m_signal, m_interval);
    m_signal.reset();
    if (!m_threadActive) break;
    if (m_running) {
      try {
        processPendingEvents(STORED_FILL_THRESHOLD, 0);
      } catch (std::exception const& e) {
        LANG_LOG(TAG, lang::log::PRIORITY_WARNING, "Failed to process events: %s", e.what());
      }
    } else {
      flushLogged();
    }
  }
  flushLogged();
}

void EventDispatcher::flushLogged() {
  try {
    flushPendingEvents();
  } catch (std::exception const& e) {
    LANG_LOG(TAG, lang::log::PRIORITY_WARNING, "Failed to write events: %s", e.what());
  }
}

// Which version of the log file is on disk: every write puts a new file in
// place, so a write by anyone changes it.
std::string EventDispatcher::logFileVersion() { return io::BasicFileSystem::getVersion(logFilePath()); }

bool EventDispatcher::claimHeld(EventLog const& log, int64_t now) {
  // A pass that died left it, or one before a clock set back.
  return claims::claimHeld(log.claim(), log.claimeduntil(), now, claimLeaseMs(MAX_CLAIMED_LOGS));
}

int64_t EventDispatcher::claimLeaseMs(int logs) {
  // Each upload is bounded, and so is the token it asks for first.
  return 2 * static_cast<int64_t>(claims::exchangeTimeLimitMs()) * (logs + 1);
}

void EventDispatcher::applyUnsettled(StoredLogs& logs) {
  if (m_unsettled.empty()) return;
  for (int i = logs.eventlogs_size() - 1; i >= 0; --i) {
    EventLog* const log = logs.mutable_eventlogs(i);
    if (!log->has_claim()) continue;
    auto const found = m_unsettled.find(log->claim());
    if (found == m_unsettled.end()) continue;
    if (found->second) {
      logs.mutable_eventlogs()->DeleteSubrange(i, 1);
    } else {
      log->clear_claim();
      log->clear_claimeduntil();
    }
  }
}

void EventDispatcher::processPendingEvents(float queueFillThreshold, int connectionTimeoutMs) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // Another process on the data folder may store its events in the file, or
  // upload it, while this pass uploads: the file is read and written under its
  // lock, which is not held across the uploads. The logs this pass uploads are
  // claimed in the file, so no other pass sends them meanwhile, and settled under
  // the lock afterwards: each log goes out once.
  io::FileLockAttempt fileLock = io::FileLockAttempt::within(LOGFILE_NAME, VNT_FILE_LOCK_WAIT_MS);
  if (!fileLock.locked()) {
    LANG_LOG(TAG, lang::log::PRIORITY_WARNING, "The log file's lock could not be had, uploading from memory: %s",
             fileLock.reason().c_str());
  }
  PassArena arena(*this);
  StoredLogs& logs = arena.logs();
  if (fileLock.locked()) {
    loadStoredLogs(logs);
    applyUnsettled(logs);
  }
  int64_t const now = claims::wallClockMs();
  int free = 0;
  for (EventLog const& log : logs.eventlogs()) free += claimHeld(log, now) ? 0 : 1;
  float const fill = static_cast<float>(m_queue->size()) / static_cast<float>(EventQueue::MAX_SIZE);
  TakenEvents taken;
  if (free == 0 || fill > queueFillThreshold) taken = popAndConvertPendingEvents(logs);
  // The taken events as one log, for an upload from memory.
  EventLog fromMemory;
  if (taken.count > 0) {
    EventLog const& target = logs.eventlogs(taken.log);
    fromMemory.set_identitytoken(target.identitytoken());
    for (int i = target.events_size() - static_cast<int>(taken.count); i < target.events_size(); ++i)
      *fromMemory.add_events() = target.events(i);
  }
  std::string const pass = claims::newClaim() + "/";
  int claimed = 0;
  for (int i = 0; i < logs.eventlogs_size(); ++i) {
    EventLog* const log = logs.mutable_eventlogs(i);
    if (claimHeld(*log, now) || claimed == MAX_CLAIMED_LOGS) continue;
    log->set_claim(pass + std::to_string(claimed++));
  }
  if (claimed == 0) return;
  int64_t const until = now + claimLeaseMs(claimed);
  for (EventLog& log : *logs.mutable_eventlogs())
    if (log.claim().compare(0, pass.size(), pass) == 0) log.set_claimeduntil(until);
  bool stored = false;
  if (fileLock.locked()) {
    try {
      writeRecentSerializedEventsToDisk(logs);
      stored = true;
    } catch (std::exception const& e) {
      // A full disk, say: the queued events still go to the collector.
      LANG_LOG(TAG, lang::log::PRIORITY_WARNING, "Could not store events, uploading them anyway: %s", e.what());
    }
  }
  fileLock.release();
  if (!stored) {
    // From memory: the file's logs wait for a pass that can claim them, the taken
    // events stay queued until delivered.
    StoredLogs failures;
    if (fromMemory.events_size() > 0 && sendOrKeep(fromMemory, failures, connectionTimeoutMs))
      m_queue->releaseLoggedEvents(taken.mark, taken.count);
    return;
  }
  m_queue->releaseLoggedEvents(taken.mark, taken.count);
  int sent = 0;
  int failed = 0;
  std::map<std::string, bool> outcomes;  // by claim: delivered (or refused)
  for (int i = 0; i < logs.eventlogs_size(); ++i) {
    EventLog* const log = logs.mutable_eventlogs(i);
    if (log->claim().compare(0, pass.size(), pass) != 0) continue;
    StoredLogs failures;
    bool const left = sendOrKeep(*log, failures, connectionTimeoutMs);
    outcomes[log->claim()] = left;
    ++(left ? sent : failed);
  }
  // Settled with what the file holds now: another writer may have added logs.
  m_unsettled.insert(outcomes.begin(), outcomes.end());
  try {
    io::AppDataFileLock settleLock(LOGFILE_NAME);
    StoredLogs current;
    loadStoredLogs(current);
    applyUnsettled(current);
    if (current.eventlogs_size() > 0)
      writeSerializedEventsToDisk(serializeToCodedString(&current));
    else
      clear();
    m_unsettled.clear();
  } catch (std::exception const& e) {
    // Kept for the next pass: meanwhile the claims keep others from sending them.
    LANG_LOG(TAG, lang::log::PRIORITY_WARNING, "The uploaded logs could not be settled in the file yet: %s",
             e.what());
  }
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Sent %d logs. Failed to send %d logs", sent, failed);
}

void EventDispatcher::flushPendingEvents() {
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "%s", "flushPendingEvents");
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_queue->isEmpty()) return;
  io::AppDataFileLock fileLock(LOGFILE_NAME);  // across the read and the write
  PassArena arena(*this);
  StoredLogs& logs = arena.logs();
  loadStoredLogs(logs);
  applyUnsettled(logs);
  TakenEvents const taken = popAndConvertPendingEvents(logs);
  // A write that fails leaves the events queued.
  writeRecentSerializedEventsToDisk(logs);
  m_queue->releaseLoggedEvents(taken.mark, taken.count);
}

bool EventDispatcher::hasPendingEvents() const { return !m_queue->isEmpty(); }

int EventDispatcher::persistedEventCount() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  StoredLogs logs;
  loadStoredLogs(logs);
  int count = 0;
  for (EventLog const& log : logs.eventlogs()) count += log.events_size();
  return count;
}

void EventDispatcher::loadStoredLogs(StoredLogs& logs) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  try {
    lang::Ptr<io::AppDataInputStream> input(new io::AppDataInputStream(LOGFILE_NAME));
    // The writer keeps the file far smaller: a file past the bound is damaged
    // there, so what came before it is kept and the file is written whole again.
    StringInputStream file(*input, VNT_ANALYTICS_LOG_FILE_MAX_BYTES);
    google::protobuf::io::CopyingInputStreamAdaptor adaptor(&file);
    if (file.cut()) {
      LANG_LOG(TAG, lang::log::PRIORITY_WARNING, "The log file is larger than %lu bytes; reading it as damaged there",
               static_cast<unsigned long>(VNT_ANALYTICS_LOG_FILE_MAX_BYTES));
    }
    if (!decompressStoredLogs(&adaptor, logs, m_readBound) && !file.cut()) {
      LANG_LOG(TAG, lang::log::PRIORITY_WARNING, "The log file is damaged; keeping what could be read");
    }
    // A damaged file can end inside an entry: what lacks a required field goes,
    // so the logs can be written again.
    int const dropped = dropIncompleteEntries(logs);
    if (dropped > 0) {
      LANG_LOG(TAG, lang::log::PRIORITY_WARNING, "Dropped %d incomplete entries of the log file", dropped);
    }
    LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Loaded logs from log file. %d logs found in file %s",
             logs.eventlogs_size(), LOGFILE_NAME);
  } catch (std::exception const& e) {
    LANG_LOG(TAG, lang::log::PRIORITY_WARNING, "Could not read persisted events: %s", e.what());
  }
}

bool EventDispatcher::hasStoredEventsForCurrentToken(StoredLogs const& logs, int& index) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  std::string const token = currentToken("Could not retrieve current access token");
  int64_t const now = claims::wallClockMs();
  for (int i = 0; i < logs.eventlogs_size(); ++i) {
    // A log another pass uploads takes no more events: they would leave with it.
    if (logs.eventlogs(i).identitytoken() == token && !claimHeld(logs.eventlogs(i), now)) {
      index = i;
      return true;
    }
  }
  index = logs.eventlogs_size();
  return false;
}

std::string EventDispatcher::currentToken(char const* failure) {
  try {
    return m_identityBase->getAccessToken(IdentityBase::TOKEN_MODE_DEVICE_FALLBACK);
  } catch (std::exception const& e) {
    LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "%s: %s", failure, e.what());
    return std::string();
  }
}

void EventDispatcher::synchronizeTime() {
  try {
    net::HttpRequest::TimeLimitScope limit(claims::exchangeTimeLimitMs());
    long const serverTime = Time(m_identityBase).get();
    if (serverTime < 0) return;
    long const difference = serverTime - static_cast<long>(std::time(nullptr));
    // The offset is 32 bits: a server that far off is not believed, and asked
    // again on the next pass.
    if (difference > std::numeric_limits<int>::max() || difference < -std::numeric_limits<int>::max()) {
      LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Ignoring a server time %ld seconds off the device's", difference);
      return;
    }
    m_serverTimeOffsetSeconds = std::abs(difference) > MAX_TIME_OFFSET ? static_cast<int>(difference) : 0;
    m_timeSynced = true;
  } catch (Exception const& e) {
    LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Cloud Exception when synching time with Identity server: %s", e.what());
  } catch (std::exception const& e) {
    LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Unknown Exception when synching time with Identity server: %s",
             e.what());
  }
}

EventDispatcher::TakenEvents EventDispatcher::popAndConvertPendingEvents(StoredLogs& logs) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  int index = 0;
  bool const found = hasStoredEventsForCurrentToken(logs, index);
  if (!found) logs.add_eventlogs();
  EventLog* target = logs.mutable_eventlogs(index);
  if (!m_timeSynced) synchronizeTime();
  int const offset = m_serverTimeOffsetSeconds;
  TakenEvents taken;
  // Copied straight into the log: the queued events stay until they are stored or
  // delivered. The time stamps are formatted after the queue's lock.
  int const first = target->events_size();
  std::vector<long long> times;
  taken.count = m_queue->peekLoggedEvents(taken.mark, [&](lang::analytics::Event const& event) {
    EventConverter::copyTypeAndParameters(event, target->add_events());
    times.push_back(event.timestamp);
  });
  for (std::size_t i = 0; i < times.size(); ++i) {
    target->mutable_events(first + static_cast<int>(i))->set_timestamp(EventConverter::timeStamp(times[i], offset));
  }
  if (taken.count > 0) taken.log = index;
  if (target->events_size() > 0) {
    target->set_identitytoken(
        currentToken("Cloud Exception when trying to set identity token  for current event log"));
  } else if (!found) {
    logs.mutable_eventlogs()->RemoveLast();
  }
  return taken;
}

void EventDispatcher::writeRecentSerializedEventsToDisk(StoredLogs& logs) {
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "%s", "writeRecentSerializedEventsToDisk");
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // The reader inflates less than the read bound: events that
  // compress well pass that far under the cap, and what lay past it would be lost
  // as damaged. They are trimmed as at the cap, and then single oldest events go
  // while one of them still fills the rest.
  std::size_t const readable = m_readBound;
  std::size_t const encoded = logs.ByteSizeLong();
  if (encoded >= readable) {
    removeOldEvents(logs, static_cast<float>(readable) * 0.8f / static_cast<float>(encoded));
    while (logs.eventlogs_size() > 0 && logs.ByteSizeLong() >= readable) {
      EventLog* const first = logs.mutable_eventlogs(0);
      if (first->events_size() > 0) {
        first->mutable_events()->DeleteSubrange(0, 1);
      } else {
        logs.mutable_eventlogs()->DeleteSubrange(0, 1);
      }
    }
  }
  std::string bytes = serializeToCodedString(&logs);
  if (bytes.size() > m_maxFileSize) {
    float const ratio = static_cast<float>(m_maxFileSize) * 0.8f / static_cast<float>(bytes.size());
    removeOldEvents(logs, ratio);
    bytes = serializeToCodedString(&logs);  // written even when still above the cap
  }
  writeSerializedEventsToDisk(bytes);
}

void EventDispatcher::removeOldEvents(StoredLogs& logs, float ratio) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  std::size_t const total = logs.ByteSizeLong();
  float const target = static_cast<float>(total) * ratio;
  std::size_t current = total;
  int oldLogs = 0;
  while (oldLogs < logs.eventlogs_size() &&
         static_cast<float>(current - logs.eventlogs(oldLogs).ByteSizeLong()) > target) {
    current -= logs.eventlogs(oldLogs).ByteSizeLong();
    ++oldLogs;
  }
  logs.mutable_eventlogs()->DeleteSubrange(0, oldLogs);
  if (logs.eventlogs_size() == 0) return;
  EventLog* first = logs.mutable_eventlogs(0);
  int oldEvents = 0;
  while (oldEvents < first->events_size() &&
         static_cast<float>(current - first->events(oldEvents).ByteSizeLong()) > target) {
    current -= first->events(oldEvents).ByteSizeLong();
    ++oldEvents;
  }
  first->mutable_events()->DeleteSubrange(0, oldEvents);
}

std::string EventDispatcher::serializeToCodedString(google::protobuf::MessageLite const* message) {
  return compressMessage(*message);
}

void EventDispatcher::writeSerializedEventsToDisk(std::string const& bytes) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  lang::Ptr<io::AppDataOutputStream> output(new io::AppDataOutputStream(LOGFILE_NAME));
  output->write(bytes.data(), static_cast<int>(bytes.size()));
  output->commit();
}

void EventDispatcher::clear() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  lang::Ptr<io::AppDataOutputStream> output(new io::AppDataOutputStream(LOGFILE_NAME));
  output->commit();
}

bool EventDispatcher::sendOrKeep(EventLog& log, StoredLogs& failures, int connectionTimeoutMs) {
  try {
    uploadEventLog(log, connectionTimeoutMs);
  } catch (Exception const& e) {
    if (e.getStatus() == 400) {
      LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Failed uploading event log to collector. Discarding %d events",
               log.events_size());
    } else {
      LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Failed uploading event log to collector: %s", e.what());
      *failures.add_eventlogs() = log;
      return false;
    }
  }
  return true;
}

void EventDispatcher::uploadEventLog(EventLog& log, int connectionTimeoutMs) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (log.events_size() == 0) return;
  std::string const token = m_identityBase->getAccessToken(IdentityBase::TOKEN_MODE_DEVICE_FALLBACK);
  if (token.empty()) throw Exception("Cannot send analytics events without a valid access token");
  if (log.identitytoken().empty()) log.set_identitytoken(token);
  ServiceRequest request("collector", "1.0", "events");
  request.setConnectionTimeout(connectionTimeoutMs);
  // The claim stays in the file.
  EventLog sent(log);
  sent.clear_claim();
  sent.clear_claimeduntil();
  ProtoBufBody const body(serializeToCodedString(&sent));
  request << CompressGzip(body);
  net::HttpRequest::TimeLimitScope limit(claims::exchangeTimeLimitMs());
  HttpCloudClient().post(*m_identityBase, request, IdentityBase::TOKEN_MODE_DEVICE_FALLBACK, false);
}

}  // namespace analytics
}  // namespace vnt
