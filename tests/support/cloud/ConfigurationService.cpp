// The session configuration: "/configuration/1.0/sessions/my".

#include "support/cloud/ConfigurationService.h"

#include "support/cloud/TestCloud.h"

namespace testcloud {

ConfigurationServiceState& configurationService(TestCloud& cloud) {
  return cloud.extension<ConfigurationServiceState>();
}

void installConfigurationService(TestCloud& cloud) {
  cloud.route("GET", "/configuration/1.0/sessions/my", [&cloud](Request const& request) {
    // The identity service's own configuration asks with the device token.
    if (!cloud.identity().authorize(request.header("X-Access-Token"))) return errorReply(401, "Access token required");
    Reply reply;
    if (configurationService(cloud).reply.take(reply)) return reply;
    return jsonReply(200, "{\"config\":{}}");
  });
}

}  // namespace testcloud
