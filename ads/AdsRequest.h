#pragma once

// SDK-internal: games do not include this header.

#include <string>

#include "vnt/ServiceRequest.h"

namespace vnt {
namespace ads {

// A call of the ads service: service "ads", version "1.0", `method` such as "ad",
// "track/image" or "gameList".
class AdsRequest : public ServiceRequest {
 public:
  explicit AdsRequest(std::string const& method) : ServiceRequest("ads", "1.0", method) {}
};

}  // namespace ads
}  // namespace vnt
