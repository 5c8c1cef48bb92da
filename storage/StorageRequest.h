#pragma once

// SDK-internal: games do not include this header.

#include <string>

#include "vnt/ServiceRequest.h"

namespace vnt {

// A call of the storage service: server URL "/storage/1.0/" method.
class StorageRequest : public ServiceRequest {
 public:
  explicit StorageRequest(std::string const& method) : ServiceRequest("storage", "1.0", method) {}
};

}  // namespace vnt
