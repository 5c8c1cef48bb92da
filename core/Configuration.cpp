/*
 * Keeps a table of session settings as text, filled from the server, from the secure-storage cache
 * or from a JSON object already at hand. The first fetch asks the server and later ones read the
 * table, while get never makes a request. The asynchronous fetch runs the blocking one on a worker
 * and posts the outcome back through the same workers. One mutex guards the table and the fetch
 * time.
 */
#include "vnt/Configuration.h"

#include <ctime>
#include <exception>

#include "core/ConfigurationParser.h"
#include "core/ServiceWorkers.h"
#include "lang/Mutex.h"
#include "util/JSON.h"
#include "vnt/Exception.h"
#include "vnt/HttpCloudClient.h"
#include "vnt/IdentityBase.h"
#include "vnt/storage/SecureStorage.h"
#include "vnt/ServiceRequest.h"

namespace vnt {

namespace {

char const* const CACHE_KEY = "session_configuration";

}  // namespace

class Configuration::ConfigurationImpl {
 public:
  explicit ConfigurationImpl(IdentityBase* identity)
      : m_identity(identity), m_fetchTime(0), m_workers(ServiceWorkers::JOINED, "Configuration") {}

  // The lock is held across the request, so threads fetching at the same time wait for one attempt
  // instead of each sending their own. fetchConfiguration and get lock m_mutex again, so it must
  // be one its holder can relock.
  std::string fetch(std::string const& key) {
    lang::Mutex::Lock lock(m_mutex);
    // Zero means no attempt yet. After a failed one, later calls answer from the table as it
    // stands, with an empty string for an unknown key; only a direct fetchConfiguration asks
    // again.
    if (m_fetchTime == 0) fetchConfiguration();
    return get(key);
  }

  std::string get(std::string const& key) {
    lang::Mutex::Lock lock(m_mutex);
    auto const found = m_table.find(key);
    return found == m_table.end() ? std::string() : found->second;
  }

  void fetch(std::string const& key, std::function<void(std::string const&, std::string const&)> const& onSuccess,
             std::function<void(std::string const&)> const& onFailure) {
    // The task captures a raw `this`, which is why the destructor stops the workers before
    // deleting the object. Key and callbacks are copied, since the caller's may be gone by then.
    m_workers.start([this, key, onSuccess, onFailure] {
      try {
        std::string const value = fetch(key);
        m_workers.post([key, value, onSuccess] { onSuccess(key, value); });
      } catch (std::exception const& e) {
        // vnt::Exception and the JSON exceptions above all; anything else would end
        // the process from this thread while the game waits for one of its calls.
        std::string const message = e.what();
        m_workers.post([message, onFailure] { onFailure(message); });
      }
    });
  }

  void fetchConfiguration() {
    lang::Mutex::Lock lock(m_mutex);
    // Set before the request: a failed attempt counts as one.
    m_fetchTime = std::time(nullptr);
    ServiceRequest request("configuration", "1.0", "sessions/my");
    HttpCloudClient client;
    // Outside the try block, so a failed exchange reaches the caller with its own message and
    // status, not as a parse error.
    net::HttpResponse const response = client.get(*m_identity, request, IdentityBase::TOKEN_MODE_ACCOUNT);
    try {
      // Parsed before it is assigned or cached: a malformed reply leaves both the old table and
      // the old cache in place.
      m_table = parseConfigurationText(response.body);
      storage::SecureStorage().set(CACHE_KEY, response.body);
    } catch (std::exception const&) {
      throw Exception("Unable to parse configuration response");
    }
  }

  void loadConfigurationFromCache() {
    // m_fetchTime stays untouched, so the next fetch still asks the server and replaces the cached
    // values.
    lang::Mutex::Lock lock(m_mutex);
    try {
      m_table = parseConfigurationText(storage::SecureStorage().get(CACHE_KEY));
    } catch (std::exception const&) {
      // A cache that cannot be read or parsed is as good as none; the next fetch
      // replaces it.
    }
  }

  void readConfiguration(util::JSON const& settings) {
    lang::Mutex::Lock lock(m_mutex);
    // Replaces the whole table without merging; when the conversion throws, the old one stays. It
    // does not count as a fetch either.
    m_table = convertConfiguration(settings);
  }

  void stopWorkers() { m_workers.stop(); }

 private:
  IdentityBase* m_identity;
  lang::Mutex m_mutex;
  ConfigurationTable m_table;
  time_t m_fetchTime;
  ServiceWorkers m_workers;
};

Configuration::Configuration(IdentityBase* identity) : m_impl(new ConfigurationImpl(identity)) {}

Configuration::~Configuration() {
  m_impl->stopWorkers();
  delete m_impl;
}

std::string Configuration::fetch(std::string const& key) { return m_impl->fetch(key); }

std::string Configuration::get(std::string const& key) { return m_impl->get(key); }

void Configuration::fetch(std::string const& key,
                          std::function<void(std::string const& key, std::string const& value)> const& onSuccess,
                          std::function<void(std::string const& message)> const& onFailure) {
  m_impl->fetch(key, onSuccess, onFailure);
}

void Configuration::fetchConfiguration() { m_impl->fetchConfiguration(); }

void Configuration::loadConfigurationFromCache() { m_impl->loadConfigurationFromCache(); }

void Configuration::readConfiguration(util::JSON const& settings) { m_impl->readConfiguration(settings); }

}  // namespace vnt
