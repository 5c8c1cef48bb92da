#pragma once

// SDK-internal: games do not include this header.

#include <string>

#include "vnt/ServiceRequest.h"

namespace vnt {

// A call of the wallet service: "wallet" "3.0" and the method ("state",
// "consume", "move").
class WalletRequest : public ServiceRequest {
 public:
  explicit WalletRequest(std::string const& method) : ServiceRequest("wallet", "3.0", method) {}
};

}  // namespace vnt
