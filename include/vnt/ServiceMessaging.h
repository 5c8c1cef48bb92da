#pragma once

#include "vnt/Messaging.h"
#include "vnt/Service.h"

namespace vnt {

// Actor messaging over one named service as a counted handle.
class ServiceMessaging : public Messaging, public Service {
 public:
  ServiceMessaging(Identity* identity, std::string const& serviceName, ServiceListener* listener = nullptr);
  ~ServiceMessaging() override;

  using vnt::Service::addRef;
  using vnt::Service::dispose;
};

}  // namespace vnt
