#pragma once

#include <string>

#include "vnt/Exception.h"

namespace vnt {

// The final status of a service exchange outside 200..299, thrown by
// vnt::HttpCloudClient: the reply body, cut to a few KB, as its message and the
// status. Callers that must tell the server's answer apart from failures of a
// login made on the way catch this kind; those that read the answer take the
// whole body from getBody().
class ServiceStatusException : public Exception {
 public:
  ServiceStatusException(std::string const& message, int status, std::string const& body)
      : Exception(message, status), m_body(body) {}
  ~ServiceStatusException() override;

  std::string const& getBody() const { return m_body; }

 private:
  std::string m_body;
};

}  // namespace vnt
