#pragma once

// The configuration service of the test cloud: GET "/configuration/1.0/sessions/my"
// answers, to any live access token, {"config":{<defaults>}}.

#include <map>
#include <mutex>
#include <string>

namespace testcloud {

class TestCloud;

struct ConfigurationServiceState {
  // A setting of the default reply (services pointing the client at this cloud
  // add theirs when installed; tests may add more).
  void setDefault(std::string const& key, std::string const& value);
  // {"config":{...}} with the defaults.
  std::string defaultReply() const;

 private:
  mutable std::mutex m_mutex;
  std::map<std::string, std::string> m_defaults;  // guarded by m_mutex
};

// The cloud's configuration state.
ConfigurationServiceState& configurationService(TestCloud& cloud);

}  // namespace testcloud
