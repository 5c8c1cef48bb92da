#pragma once

#include <functional>
#include <string>

namespace util {
class JSON;
}

namespace vnt {

class IdentityBase;

// The session configuration the server hands to the client: named settings, each
// a string; a name no source supplied reads as "". Filled from the copy cached in
// the secure store by the last good fetch, from the "config" object of each login
// reply, and from the configuration service ("configuration" 1.0 "sessions/my").
//
// Every operation may be called from any thread; one recursive lock guards the
// settings and is held across a whole fetch, so lookups wait for a running fetch.
// The blocking forms do network work: call them on workers. The asynchronous
// fetch runs on a worker and reports on the host's thread inside
// vnt::Application::update. Workers: joined; the destructor stops and waits for them and drops the
// callbacks they queued but did not yet deliver. The identity must outlive this
// object.
class Configuration {
 public:
  class ConfigurationImpl;

  explicit Configuration(IdentityBase* identity);
  virtual ~Configuration();
  Configuration(Configuration const&) = delete;
  Configuration& operator=(Configuration const&) = delete;

  // Blocking: fetches first when no fetch was ever attempted (a failed attempt
  // counts; its vnt::Exception leaves here), then answers as get.
  virtual std::string fetch(std::string const& key);
  // The setting, or "" when there is none; never fetches.
  virtual std::string get(std::string const& key);
  // fetch(key) on a new thread: onSuccess(key, value) or onFailure(message) on the
  // host's thread. Neither function may be empty.
  virtual void fetch(std::string const& key,
                     std::function<void(std::string const& key, std::string const& value)> const& onSuccess,
                     std::function<void(std::string const& message)> const& onFailure);
  // Blocking fetch that replaces the settings and the cached copy. A failed
  // request leaves both as they were; a reply that cannot be used throws
  // vnt::Exception "Unable to parse configuration response".
  virtual void fetchConfiguration();
  // Replaces the settings with the cached copy (none cached: no settings); a copy
  // that cannot be read or parsed leaves them as they were, silently.
  virtual void loadConfigurationFromCache();
  // Replaces the settings with the members of `settings`, an object; the cache is
  // untouched. Throws on a value that is neither boolean, number nor string (and
  // util::JSON::BadType for a non-object), leaving the settings as they were.
  virtual void readConfiguration(util::JSON const& settings);

 private:
  ConfigurationImpl* m_impl;
};

}  // namespace vnt
