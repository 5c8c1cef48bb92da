#pragma once

#include "vnt/Analytics.h"
#include "vnt/Service.h"

namespace vnt {

// The analytics service as a counted handle.
class ServiceAnalytics : public Analytics, public Service {
 public:
  explicit ServiceAnalytics(Identity* identity, ServiceListener* listener = nullptr);
  ~ServiceAnalytics() override;

  using vnt::Service::addRef;
  using vnt::Service::dispose;
};

}  // namespace vnt
