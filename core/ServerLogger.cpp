#include "core/ServerLogger.h"

#include <exception>
#include <map>
#include <utility>

#include "vnt/Body.h"
#include "vnt/Exception.h"
#include "vnt/HttpCloudClient.h"
#include "vnt/IdentityLevel1.h"
#include "vnt/IdentityLevel2.h"
#include "vnt/MainThread.h"
#include "vnt/ServiceRequest.h"
#include "vnt/TestDevice.h"

namespace vnt {

namespace {

struct LevelName {
  char const* text;
  int level;
};

LevelName const LEVELS[] = {{"ERROR", 1}, {"WARN", 2}, {"INFO", 3}, {"DEBUG", 4}};

int const LEVEL_MIN = 1;
int const LEVEL_MAX = 4;

}  // namespace

ServerLogger* ServerLogger::getInstance(IdentityLevel2* identity) {
  // Never destroyed: detached senders and threads that log during process exit
  // may still reach it.
  static ServerLogger* const s_instance = new ServerLogger(identity);
  return s_instance;
}

ServerLogger::ServerLogger(IdentityLevel2* identity) : m_identity(identity), m_enabled(false), m_level(0) {
  if (identity != nullptr) {
    m_path = "apps/" + identity->getIdentityLevel1()->getClientId() + "/test_devices/" +
             TestDevice::getDeviceName() + "/logs";
  }
}

ServerLogger::~ServerLogger() {
  stopLogging();
  cancelPendingCallbacks(this);
  m_senders.waitForAll();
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
  runOnMainThreadDelay(this, FLUSH_INTERVAL, [this] { flushCache(true); });
}

void ServerLogger::doFlush(bool, std::vector<util::JSON> records) {
  std::map<std::string, util::JSON> body;
  body["logs"] = util::JSON(records);
  ServiceRequest request("session", "1", m_path);
  request << JsonBody(util::JSON(body));

  lang::Mutex::Lock lock(m_postMutex);
  try {
    HttpCloudClient client;
    net::HttpResponse const response = client.post(*m_identity, request, IdentityBase::TOKEN_MODE_ACCOUNT, true);
    if (response.status >= 400) stopLogging();
  } catch (std::exception const& e) {
    // vnt::Exception for every failed exchange; anything else ends the logging
    // too rather than the process.
    stopLogging();
    // No longer a listener: this record stays local.
    LANG_LOG("ServerLogger", lang::log::PRIORITY_DEBUG, "stop network logging due to %s", e.what());
  }
}

}  // namespace vnt
