#pragma once

#include "vnt/Identity.h"
#include "vnt/Service.h"

namespace vnt {

// The player identity as a counted handle.
class ServiceIdentity : public Identity, public Service {
 public:
  explicit ServiceIdentity(Identity::Params const& params, ServiceListener* listener = nullptr);
  ~ServiceIdentity() override;

  using vnt::Service::addRef;
  using vnt::Service::dispose;
};

}  // namespace vnt
