#pragma once

#include "vnt/FriendsCache.h"
#include "vnt/Service.h"

namespace vnt {

class Identity;

// The stored friends cache as a counted handle.
class ServiceFriendsCache : public FriendsCache, public Service {
 public:
  // The identity is not used; `friends` must outlive the handle.
  ServiceFriendsCache(Identity* identity, Friends* friends, std::function<void()> const& onUpdate,
                      ServiceListener* listener = nullptr);
  ~ServiceFriendsCache() override;

  using vnt::Service::addRef;
  using vnt::Service::dispose;
};

}  // namespace vnt
