#pragma once

// SDK-internal: games do not include this header.

#include <map>
#include <string>
#include <vector>

#include "vnt/ServiceRequest.h"

namespace vnt {

class IdentityBase;
class SocialNetworkUser;

// The requests behind vnt::FriendsBase (identity service 2.0, account token),
// sent under `identity`.
class FriendsBaseImpl {
 public:
  explicit FriendsBaseImpl(IdentityBase* identity) : m_identity(identity) {}

  void registerAccount(SocialNetworkUser const& user) const;
  void sendFriends(SocialNetworkUser const& user, std::vector<std::string> const& ids) const;
  std::map<std::string, std::string> getFriends(SocialNetworkUser const& user, std::string const& clientId) const;

  // POST "external/connect" with {"externalAttributes": {...}, "provider": name}, not sent.
  ServiceRequest makeConnectRequest(SocialNetworkUser const& user) const;

 private:
  void post(ServiceRequest const& request) const;

  IdentityBase* m_identity;  // not owned
};

}  // namespace vnt
