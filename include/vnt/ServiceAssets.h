#pragma once

#include "vnt/Assets.h"
#include "vnt/Service.h"

namespace vnt {

// Asset downloads as a counted handle.
class ServiceAssets : public Assets, public Service {
 public:
  explicit ServiceAssets(Identity* identity, ServiceListener* listener = nullptr);
  ~ServiceAssets() override;

  using vnt::Service::addRef;
  using vnt::Service::dispose;
};

}  // namespace vnt
