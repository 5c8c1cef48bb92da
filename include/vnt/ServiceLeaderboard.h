/*
 * Joins Leaderboard and Service's reference count in one object by double inheritance.
 */
#pragma once

#include "vnt/Leaderboard.h"
#include "vnt/Service.h"

namespace vnt {

// Leaderboards as a counted handle.
class ServiceLeaderboard : public Leaderboard, public Service {
 public:
  // With the default null listener, dispose() deletes nothing and the owner deletes the handle.
  explicit ServiceLeaderboard(Identity* identity, ServiceListener* listener = nullptr);
  ~ServiceLeaderboard() override;

  using vnt::Service::addRef;
  using vnt::Service::dispose;
};

}  // namespace vnt
