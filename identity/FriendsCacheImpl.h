#pragma once

// SDK-internal: games do not include this header.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lang/Event.h"
#include "lang/Ptr.h"
#include "vnt/FriendsCache.h"
#include "vnt/Social.h"
#include "vnt/User.h"

namespace util {
class JSON;
}

namespace vnt {
namespace friends {

// "cirrant_friends_store_" and the shared account id, or the id's upper-case SHA-1
// hex when it is not a plain file name ([A-Za-z0-9._-], not "." or ".."): an id
// from the server never leaves the data folder.
std::string friendsCacheFileName(std::string const& sharedAccountId);

// The friends cache behind vnt::FriendsCache (see there). Host's thread; no lock.
class FriendsCacheImpl {
 public:
  FriendsCacheImpl(Friends* friendsAPI, Social* socialManager, std::function<void()> const& onUpdate);
  virtual ~FriendsCacheImpl();
  FriendsCacheImpl(FriendsCacheImpl const&) = delete;
  FriendsCacheImpl& operator=(FriendsCacheImpl const&) = delete;

  std::vector<User> getFriends() const;
  User const* getFriend(std::string const& accountId) const;
  std::vector<User::SocialNetworkProfile> getSocialNetworkFriends(User::SocialNetwork network, uint64_t maxCount) const;
  Friends* getBackend() const { return m_friendsAPI; }

  // The file of the account current now.
  std::string cacheFileName() const;
  // Its shared account id.
  std::string currentAccount() const;

 private:
  // SOCIAL_NETWORK_UNKNOWN stands for every network.
  // Answers that arrive once another account is current are dropped.
  void refresh(User::SocialNetwork network);
  void loadFromFile();
  // A file that cannot be read or written is logged and left as it is.
  void saveToFile();
  util::JSON toJSON() const;
  void fromJSON(util::JSON const& json);
  void clearFriends() { m_friends.clear(); }
  void updateSocialNetworkFriends(User::SocialNetwork network);
  void clearSocialNetworkFriends(User::SocialNetwork network);
  void addSocialNetworkProfile(User::SocialNetwork network, Social::User const& socialUser);
  User::SocialNetworkProfile const* socialNetworkProfile(User::SocialNetwork network, std::string const& uid) const;
  void updateSocialProfilesForFriends();

  std::map<std::string, User> m_friends;
  std::map<User::SocialNetwork, std::map<std::string, User::SocialNetworkProfile>> m_socialNetworkFriends;
  Friends* m_friendsAPI;     // not owned
  Social* m_socialManager;   // not owned
  std::function<void()> m_onUpdate;
  std::vector<lang::Ptr<lang::event::Link>> m_links;
  int32_t m_pendingSocialNetworks;
  // Answers of a refresh hold it weakly: they are dropped once the cache is gone.
  std::shared_ptr<FriendsCacheImpl*> m_self;
};

}  // namespace friends

class FriendsCache::Impl : public friends::FriendsCacheImpl {
 public:
  using friends::FriendsCacheImpl::FriendsCacheImpl;
};

}  // namespace vnt
