#include "core/ServerLogger.h"

#include <exception>
#include <map>
#include <mutex>
#include <utility>

#include "vnt/Body.h"
#include "vnt/Exception.h"
#include "vnt/HttpCloudClient.h"
#include "vnt/IdentityLevel1.h"
#include "vnt/IdentityLevel2.h"
#include "vnt/ServiceRequest.h"
#include "vnt/TestDevice.h"
#include "vnt/Utils.h"

namespace vnt {

namespace {

struct LevelName {
  char const* text;
  int level;
};

LevelName const LEVELS[] = {{"ERROR", 1}, {"WARN", 2}, {"INFO", 3}, {"DEBUG", 4}};

int const LEVEL_MIN = 1;
int const LEVEL_MAX = 4;

std::mutex s_instanceMutex;
// Never destroyed: detached senders and threads that log during process exit
// may still reach it.
ServerLogger* s_instance = nullptr;

}  // namespace

ServerLogger* ServerLogger::getInstance(IdentityLevel2* identity) {
  std::lock_guard<std::mutex> lock(s_instanceMutex);
  if (s_instance == nullptr) {
    s_instance = new ServerLogger(identity);
  } else if (identity != nullptr) {
    s_instance->bind(identity);
  }
  return s_instance;
}

void ServerLogger::releaseIdentity(IdentityLevel2* identity) {
  ServerLogger* instance;
  {
    std::lock_guard<std::mutex> lock(s_instanceMutex);
    instance = s_instance;
  }
  if (instance != nullptr && identity != nullptr) instance->release(identity);
}

ServerLogger::ServerLogger(IdentityLevel2* identity)
    : m_identity(nullptr), m_enabled(false), m_level(0), m_released(true),
      m_senders(ServiceWorkers::JOINED, "ServerLogger") {
  bind(identity);
  m_released = false;
}

ServerLogger::~ServerLogger() {
  {
    lang::Mutex::Lock lock(m_stateMutex);
    m_sendStop.requestStop();
  }
  stopLogging();
  m_senders.stop();
}

void ServerLogger::bind(IdentityLevel2* identity) {
  if (identity == nullptr) return;
  lang::Mutex::Lock lock(m_stateMutex);
  if (!m_released) return;
  m_path = "apps/" + Utils::pathSegment(identity->getIdentityLevel1()->getClientId()) + "/test_devices/" +
           Utils::pathSegment(TestDevice::getDeviceName()) + "/logs";
  m_identity = identity;
  m_released = false;
}

void ServerLogger::release(IdentityLevel2* identity) {
  {
    lang::Mutex::Lock lock(m_stateMutex);
    if (m_identity != identity) return;
    lang::log::removeListener(this);
    m_enabled.store(false);
    m_identity = nullptr;
    m_path.clear();
    m_released = true;
    // The batches in flight go no further: the identity they are signed with is
    // going, and a server that never answers must not hold it up.
    m_sendStop.requestStop();
    m_sendStop = lang::StopSource();
  }
  {
    lang::Mutex::Lock lock(m_cacheMutex);
    m_cache.clear();
  }
  // Senders took the identity before it was cleared; none takes it after, and
  // those that did are aborted.
  m_senders.waitForIdle();
}

std::string ServerLogger::getPath() {
  lang::Mutex::Lock lock(m_stateMutex);
  return m_path;
}

int ServerLogger::stringToLevel(std::string text) {
  for (LevelName const& name : LEVELS)
    if (text == name.text) return name.level;
  return 0;
}

std::string ServerLogger::levelToString(int priority) {
  for (LevelName const& name : LEVELS)
    if (priority == name.level) return name.text;
  return "OFF";
}

void ServerLogger::startLogging(std::string level) {
  int const threshold = stringToLevel(level);
  // A running logger takes the new threshold at once, even one that would not
  // start it.
  m_level.store(threshold);
  lang::Mutex::Lock lock(m_stateMutex);
  if (m_enabled.load() || threshold < LEVEL_MIN || threshold > LEVEL_MAX || m_path.empty()) return;
  lang::log::addListener(this);
  m_enabled.store(true);
  scheduleTick();
}

void ServerLogger::stopLogging() {
  lang::Mutex::Lock lock(m_stateMutex);
  lang::log::removeListener(this);
  m_enabled.store(false);
}

void ServerLogger::onLogEvent(lang::log::Event const& record) {
  if (record.priority > m_level.load()) return;
  std::map<std::string, util::JSON> members;
  members["message"] = record.message;
  members["time"] = static_cast<long long>(record.timestamp);
  members["tag"] = record.tag;
  members["level"] = levelToString(record.priority);
  bool full;
  {
    lang::Mutex::Lock lock(m_cacheMutex);
    m_cache.push_back(util::JSON(members));
    full = m_cache.size() >= FLUSH_COUNT;
  }
  if (full) flushCache(false);
}

void ServerLogger::flushCache(bool repeat) {
  std::vector<util::JSON> records;
  {
    lang::Mutex::Lock lock(m_cacheMutex);
    records.swap(m_cache);
  }
  if (!records.empty()) {
    try {
      m_senders.start([this, records] { doFlush(false, records); });
    } catch (std::exception const&) {
      // No thread for this batch: it is dropped, as a failed POST would drop it.
      // Logging here could re-enter this listener on the thread that is logging.
    }
  }
  if (repeat && m_enabled.load()) scheduleTick();
}

void ServerLogger::scheduleTick() {
  m_senders.postDelay(FLUSH_INTERVAL, [this] { flushCache(true); });
}

void ServerLogger::doFlush(bool, std::vector<util::JSON> records) {
  IdentityLevel2* identity;
  std::string path;
  lang::StopToken stop;
  {
    lang::Mutex::Lock lock(m_stateMutex);
    identity = m_identity;
    path = m_path;
    stop = m_sendStop.token();
  }
  // Released meanwhile: the batch belonged to the identity that went away.
  if (identity == nullptr) return;
  std::map<std::string, util::JSON> body;
  body["logs"] = util::JSON(records);
  ServiceRequest request("session", "1", path);
  request << JsonBody(util::JSON(body));

  lang::Mutex::Lock lock(m_postMutex);
  if (stop.stopRequested()) return;
  // The exchange, and a login it needs, abort when the identity is released.
  lang::StopScope const scope(stop);
  try {
    HttpCloudClient client;
    net::HttpResponse const response = client.post(*identity, request, IdentityBase::TOKEN_MODE_ACCOUNT, true);
    if (response.status >= 400) stopLogging();
  } catch (std::exception const& e) {
    // Aborted by a release: the logger may already work for the next identity.
    if (stop.stopRequested()) return;
    // vnt::Exception for every failed exchange; anything else ends the logging
    // too rather than the process.
    stopLogging();
    // No longer a listener: this record stays local.
    LANG_LOG("ServerLogger", lang::log::PRIORITY_DEBUG, "stop network logging due to %s", e.what());
  }
}

}  // namespace vnt
