#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vnt/User.h"

namespace vnt {

class Friends;

// A local copy, per account, of the account's friends (vnt::Friends::getFriends)
// and of the player's friends on each social network (vnt::Social::getFriends),
// read synchronously at any time. Missing names and pictures of the account's
// friends are filled from the social lists. The copy lives in an encrypted file
// named after the account, read when the cache is built and written after every
// refresh step. A refresh runs when the cache is built (once the friends service
// is initialised) and whenever the friends service connects a network; the update
// callback tells the end of each refresh.
//
// Host's thread only (the desktop social facade answers there). No workers of its
// own. `friends` must outlive the cache; destroying the cache drops the results of
// refreshes still running.
class FriendsCache {
 public:
  class Impl;

  // `friends` must not be null; `onUpdate` may be empty.
  FriendsCache(Friends* friends, std::function<void()> const& onUpdate);
  virtual ~FriendsCache();
  FriendsCache(FriendsCache const&) = delete;
  FriendsCache& operator=(FriendsCache const&) = delete;

  // The cached friends, ascending by account id.
  std::vector<User> getFriends() const;
  // The cached friend, or null; valid until the next refresh replaces the friends.
  User const* getFriend(std::string const& accountId) const;
  // The network's social friends ascending by uid: at most `maxCount` of them
  // when it is above 0, all when it is 0.
  std::vector<User::SocialNetworkProfile> getSocialNetworkFriends(User::SocialNetwork network,
                                                                  uint64_t maxCount) const;
  Friends* getBackend() const;

 private:
  Impl* m_impl;
};

}  // namespace vnt
