// The server time: GET "/identity/2.0/time" answers, to any live access token,
// {"time": <seconds since the epoch>}.

#include <ctime>
#include <string>

#include "support/cloud/TestCloud.h"

namespace testcloud {

void installTimeService(TestCloud& cloud) {
  cloud.route("GET", "/identity/2.0/time", [&cloud](Request const& request) {
    if (!cloud.identity().authorize(request.header("X-Access-Token"))) return errorReply(401, "Access token required");
    return jsonReply(200, "{\"time\":" + std::to_string(static_cast<long long>(std::time(nullptr))) + "}");
  });
}

}  // namespace testcloud
