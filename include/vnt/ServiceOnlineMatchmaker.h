#pragma once

#include "vnt/OnlineMatchmaker.h"
#include "vnt/Service.h"

namespace vnt {

// The lobby matchmaker as a counted handle.
class ServiceOnlineMatchmaker : public OnlineMatchmaker, public Service {
 public:
  explicit ServiceOnlineMatchmaker(Identity* identity, ServiceListener* listener = nullptr);
  ~ServiceOnlineMatchmaker() override;

  using vnt::Service::addRef;
  using vnt::Service::dispose;
};

}  // namespace vnt
