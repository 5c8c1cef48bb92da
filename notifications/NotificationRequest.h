#pragma once

// SDK-internal: games do not include this header.

#include <string>

#include "vnt/ServiceRequest.h"

namespace vnt {

// A call of the push service: "push" "1.0" and the method.
class NotificationRequest : public ServiceRequest {
 public:
  explicit NotificationRequest(std::string const& method) : ServiceRequest("push", "1.0", method) {}
};

}  // namespace vnt
