// The session configuration: "/configuration/1.0/sessions/my".

#include "support/cloud/ConfigurationService.h"

#include "support/cloud/TestCloud.h"
#include "util/JSON.h"

namespace testcloud {

void ConfigurationServiceState::setDefault(std::string const& key, std::string const& value) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_defaults[key] = value;
}

// The settings are copied into the object under the lock, and the text is built after it is
// released, so a concurrent setDefault waits only for the copy.
std::string ConfigurationServiceState::defaultReply() const {
  // Starting from an empty map makes "config" an object even when no default was set.
  util::JSON config = std::map<std::string, util::JSON>();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto const& setting : m_defaults) config[setting.first] = setting.second;
  }
  util::JSON reply;
  reply["config"] = config;
  return reply.toString(false);
}

ConfigurationServiceState& configurationService(TestCloud& cloud) {
  return cloud.extension<ConfigurationServiceState>();
}

void installConfigurationService(TestCloud& cloud) {
  // The state is looked up on each request, so a default added after installation shows in the
  // next reply. The handler holds the cloud by reference, and the cloud must outlive it.
  cloud.route("GET", "/configuration/1.0/sessions/my", [&cloud](Request const& request) {
    // The identity service's own configuration asks with the device token.
    if (!cloud.identity().authorize(request.header("X-Access-Token"))) return errorReply(401, "Access token required");
    return jsonReply(200, configurationService(cloud).defaultReply());
  });
}

}  // namespace testcloud
