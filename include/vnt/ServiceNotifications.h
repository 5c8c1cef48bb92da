#pragma once

#include "vnt/Notifications.h"
#include "vnt/Service.h"

namespace vnt {

// Push registration of one device token as a counted handle.
class ServiceNotifications : public Notifications, public Service {
 public:
  ServiceNotifications(Identity* identity, std::string const& deviceToken,
                       ServiceListener* listener = nullptr);
  ~ServiceNotifications() override;

  using vnt::Service::addRef;
  using vnt::Service::dispose;
};

}  // namespace vnt
