#pragma once

#include "vnt/OfflineMatchmaker.h"
#include "vnt/Service.h"

namespace vnt {

// The attribute matchmaker as a counted handle.
class ServiceOfflineMatchmaker : public OfflineMatchmaker, public Service {
 public:
  explicit ServiceOfflineMatchmaker(Identity* identity, ServiceListener* listener = nullptr);
  ~ServiceOfflineMatchmaker() override;

  using vnt::Service::addRef;
  using vnt::Service::dispose;
};

}  // namespace vnt
