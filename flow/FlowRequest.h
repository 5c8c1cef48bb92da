#pragma once

// SDK-internal: games do not include this header.

#include <string>

#include "vnt/ServiceRequest.h"

namespace vnt {

// A request of the flow router: service "flowrouter", version "1.0", method `path`.
class FlowRequest : public ServiceRequest {
 public:
  explicit FlowRequest(std::string const& path) : ServiceRequest("flowrouter", "1.0", path) {}
};

// The flow id as one path segment: every byte but the unreserved ones percent-encoded.
std::string flowSegment(std::string const& flowId);

}  // namespace vnt
