#pragma once

#include "vnt/Flow.h"
#include "vnt/Service.h"

namespace vnt {

// One relay session as a counted handle.
class ServiceFlow : public Flow, public Service {
 public:
  ServiceFlow(Identity* identity, StateChangedHandler const& onStateChanged,
              ServiceListener* listener = nullptr);
  ~ServiceFlow() override;

  using vnt::Service::addRef;
  using vnt::Service::dispose;
};

}  // namespace vnt
