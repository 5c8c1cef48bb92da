#pragma once

#include "vnt/Ads.h"
#include "vnt/Service.h"

namespace vnt {

// The ad manager as a counted handle.
class ServiceAds : public Ads, public Service {
 public:
  explicit ServiceAds(Identity* identity, ServiceListener* listener = nullptr);
  ~ServiceAds() override;

  using vnt::Service::addRef;
  using vnt::Service::dispose;
};

}  // namespace vnt
