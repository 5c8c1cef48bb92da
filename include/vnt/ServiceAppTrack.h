#pragma once

#include "vnt/AppTrack.h"
#include "vnt/Service.h"

namespace vnt {

class Identity;

// Install and event tracking as a counted handle.
class ServiceAppTrack : public AppTrack, public Service {
 public:
  // The identity is not used.
  ServiceAppTrack(Identity* identity, AppTrack::Params const& params, ServiceListener* listener = nullptr);
  ~ServiceAppTrack() override;

  using vnt::Service::addRef;
  using vnt::Service::dispose;
};

}  // namespace vnt
