#pragma once

#include "vnt/Social.h"
#include "vnt/Service.h"

namespace vnt {

class Identity;

// A social facade as a counted handle.
class ServiceSocial : public Social, public Service {
 public:
  // A social facade of the handle's own; the identity is not used.
  explicit ServiceSocial(Identity* identity, ServiceListener* listener = nullptr);
  ~ServiceSocial() override;

  using vnt::Service::addRef;
  using vnt::Service::dispose;
};

}  // namespace vnt
