// The server time: "/identity/2.0/time".

#include "support/cloud/TimeService.h"

#include <ctime>

#include "support/cloud/TestCloud.h"

namespace testcloud {

TimeServiceState& timeService(TestCloud& cloud) { return cloud.extension<TimeServiceState>(); }

void installTimeService(TestCloud& cloud) {
  cloud.route("GET", "/identity/2.0/time", [&cloud](Request const& request) {
    if (!cloud.identity().authorize(request.header("X-Access-Token"))) return errorReply(401, "Access token required");
    Reply reply;
    if (timeService(cloud).reply.take(reply)) return reply;
    return jsonReply(200, "{\"time\":" + std::to_string(static_cast<long long>(std::time(nullptr))) + "}");
  });
}

}  // namespace testcloud
