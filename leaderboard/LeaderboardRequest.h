#pragma once

// SDK-internal: games do not include this header.

#include <string>

#include "vnt/ServiceRequest.h"

namespace vnt {

// A call of the leaderboard service: server URL "/leaderboard/1.0/" method.
class LeaderboardRequest : public ServiceRequest {
 public:
  explicit LeaderboardRequest(std::string const& method) : ServiceRequest("leaderboard", "1.0", method) {}
};

}  // namespace vnt
