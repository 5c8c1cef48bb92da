#pragma once

#include "vnt/Friends.h"
#include "vnt/Service.h"

namespace vnt {

// The friends service as a counted handle.
class ServiceFriends : public Friends, public Service {
 public:
  ServiceFriends(Identity* identity, std::vector<User::SocialNetwork> const& networks,
                 ServiceListener* listener = nullptr);
  ~ServiceFriends() override;

  using vnt::Service::addRef;
  using vnt::Service::dispose;
};

}  // namespace vnt
