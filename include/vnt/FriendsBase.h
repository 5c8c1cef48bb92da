#pragma once

#include <map>
#include <string>
#include <vector>

namespace vnt {

class FriendsBaseImpl;
class IdentityLevel2;
class SocialNetworkUser;

// The identity service's friend requests under the account identity: registering
// a social identity with the account, uploading the ids of the player's social
// friends, and mapping social friends to accounts.
//
// Every operation blocks the calling thread for its exchanges: call it on a worker.
// No state besides the identity (not owned, must outlive this object); any thread.
// Request failures throw vnt::Exception with the HTTP status (-1 without a reply).
class FriendsBase {
 public:
  explicit FriendsBase(IdentityLevel2* identity);
  ~FriendsBase();
  FriendsBase(FriendsBase const&) = delete;
  FriendsBase& operator=(FriendsBase const&) = delete;

  // A SocialNetworkConnectUser posts "external/connect" (JSON); any other kind
  // posts "<network name>/upgrade" with its parameters as a form.
  void registerAccount(SocialNetworkUser const& user) const;
  // registerAccount, then, when `ids` is not empty, one POST "friends" with a
  // "networkId" field per id in order and the "networkProvider".
  void sendFriends(SocialNetworkUser const& user, std::vector<std::string> const& ids) const;
  // GET "friends" for the user's network and `clientId`: social network id ->
  // account id; empty for a reply that is no friend list.
  std::map<std::string, std::string> getFriends(SocialNetworkUser const& user, std::string const& clientId) const;

 private:
  FriendsBaseImpl* m_impl;
};

}  // namespace vnt
