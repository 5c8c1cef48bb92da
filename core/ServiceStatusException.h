#pragma once

#include <string>

#include "vnt/Exception.h"

namespace vnt {

// The final status of a service exchange outside 200..299, thrown by
// vnt::HttpCloudClient: the reply body and the status. Callers that must tell the
// server's answer apart from failures of a login made on the way catch this kind.
class ServiceStatusException : public Exception {
 public:
  ServiceStatusException(std::string const& body, int status) : Exception(body, status) {}
  ~ServiceStatusException() override;
};

}  // namespace vnt
