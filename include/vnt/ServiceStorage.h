#pragma once

#include "vnt/Storage.h"
#include "vnt/Service.h"

namespace vnt {

// Cloud storage as a counted handle.
class ServiceStorage : public Storage, public Service {
 public:
  ServiceStorage(Identity* identity, Scope scope, ServiceListener* listener = nullptr);
  ~ServiceStorage() override;

  using vnt::Service::addRef;
  using vnt::Service::dispose;
};

}  // namespace vnt
