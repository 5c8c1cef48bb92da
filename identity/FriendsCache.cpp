/*
 * Keeps the current account's friends and their social network profiles in two maps, mirrored in a
 * local storage file named after the account. Construction loads the file and then starts a
 * refresh; a network that becomes connected starts another. A refresh is a chain of callbacks: the
 * friends list replaces the old one and is saved, then the networks are asked for their friends,
 * whose names and avatars fill gaps in that list before the next save. The callbacks hold the
 * cache weakly and compare the account they began under with the current one.
 */
#include "vnt/FriendsCache.h"

#include <exception>

#include "identity/FriendsCacheImpl.h"
#include "identity/FriendsImpl.h"
#include "lang/Assert.h"
#include "lang/Log.h"
#include "util/JSON.h"
#include "util/SHA1.h"
#include "vnt/Friends.h"
#include "vnt/IdentityLevel2.h"
#include "vnt/IdentityUtils.h"
#include "vnt/storage/LocalStorage.h"
#include "vnt/UserProfile.h"

namespace vnt {
namespace friends {

namespace {

char const* const TAG = "Friends";
char const* const FILE_PREFIX = "cirrant_friends_store_";

// Explicit ASCII ranges keep the result independent of the locale and well defined for negative
// char values, which bytes of a UTF-8 id can be.
bool isPlainFileName(std::string const& id) {
  if (id == "." || id == "..") return false;
  for (char c : id) {
    bool const plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '_' || c == '-';
    if (!plain) return false;
  }
  return true;
}

}  // namespace

FriendsCacheImpl::FriendsCacheImpl(Friends* friendsAPI, Social* socialManager, std::function<void()> const& onUpdate)
    : m_friendsAPI(friendsAPI),
      m_socialManager(socialManager),
      m_onUpdate(onUpdate),
      m_pendingSocialNetworks(0),
      m_self(std::make_shared<FriendsCacheImpl*>(this)) {
  LANG_ASSERT_TEXT(m_friendsAPI, "m_friendsAPI");
  LANG_ASSERT_TEXT(m_socialManager, "m_socialManager");
  // The listener captures a bare this, so the link must not outlive the cache; m_links holds it as
  // a member.
  m_links.push_back(lang::event::listen(FriendsImpl::SOCIAL_NETWORK_CONNECTED,
                                        [this](User::SocialNetwork network) { refresh(network); }));
  // Loading before refreshing gives readers the last saved lists while the service's answer is
  // still on its way.
  loadFromFile();
  refresh(User::SOCIAL_NETWORK_UNKNOWN);
}

FriendsCacheImpl::~FriendsCacheImpl() = default;

std::string friendsCacheFileName(std::string const& sharedAccountId) {
  // An id "ab-1" gives "cirrant_friends_store_ab-1"; "ab/1" holds a slash, so its hash follows the
  // prefix instead.
  return FILE_PREFIX + (isPlainFileName(sharedAccountId) ? sharedAccountId : util::SHA1::hash(sharedAccountId));
}

std::string FriendsCacheImpl::cacheFileName() const { return friendsCacheFileName(currentAccount()); }

// --- reads

std::vector<User> FriendsCacheImpl::getFriends() const {
  std::vector<User> friends;
  for (auto const& entry : m_friends) friends.push_back(entry.second);
  return friends;
}

// The pointer leads into m_friends and dangles once a successful refresh clears that map, so it
// should not be kept; getFriends returns copies.
User const* FriendsCacheImpl::getFriend(std::string const& accountId) const {
  auto const it = m_friends.find(accountId);
  return it == m_friends.end() ? nullptr : &it->second;
}

std::vector<User::SocialNetworkProfile> FriendsCacheImpl::getSocialNetworkFriends(User::SocialNetwork network,
                                                                                  uint64_t maxCount) const {
  std::vector<User::SocialNetworkProfile> profiles;
  auto const it = m_socialNetworkFriends.find(network);
  if (it == m_socialNetworkFriends.end()) return profiles;
  for (auto const& entry : it->second) {
    // A maxCount of 0 means no limit. Profiles come in string order of their uid: with "10", "2"
    // and "7" stored, a maxCount of 2 returns "10" and "2".
    if (maxCount > 0 && profiles.size() >= maxCount) break;
    profiles.push_back(entry.second);
  }
  return profiles;
}

// --- refresh

std::string FriendsCacheImpl::currentAccount() const {
  // A copy: workers (logins, the friends service's refreshes) replace the held profile.
  return m_friendsAPI->getIdentityLevel2()->copyUserProfile().getSharedAccountId();
}

void FriendsCacheImpl::refresh(User::SocialNetwork network) {
  if (!m_friendsAPI->isInitialized()) return;
  std::weak_ptr<FriendsCacheImpl*> const self = m_self;
  // Taken when the request starts, so that the answer can be matched with the account it was asked
  // for.
  std::string const account = currentAccount();
  m_friendsAPI->getFriends(
      [self, network, account](std::vector<User> const& users) {
        if (self.expired()) return;
        FriendsCacheImpl* const cache = *self.lock();
        // The file follows the current account: another account's list must not reach it.
        if (cache->currentAccount() != account) {
          LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Friends of a previous account dropped");
          return;
        }
        // Clearing first drops people who are no longer friends. If an account id occurs twice in
        // the answer, the later entry wins.
        cache->clearFriends();
        for (User const& user : users) cache->m_friends[user.getAccountId()] = user;
        // Saved before the networks are asked, so the new list is on file even if none of them
        // answers.
        cache->saveToFile();
        cache->updateSocialNetworkFriends(network);
      },
      // A failed list changes nothing and does not count as an update.
      [](Friends::GetFriendsError) {});
}

void FriendsCacheImpl::updateSocialNetworkFriends(User::SocialNetwork network) {
  clearSocialNetworkFriends(network);
  Social::GetFriendsRequest request;
  request.type = 1;
  std::vector<User::SocialNetwork> const networks = network == User::SOCIAL_NETWORK_UNKNOWN
                                                        ? m_friendsAPI->getSocialNetworks()
                                                        : std::vector<User::SocialNetwork>(1, network);
  // The full count is set before the first request, since an answer may arrive while the loop
  // still runs. With two networks it goes 2, 1, 0; counting up per request could reach 0 after the
  // first answer and report the update too early.
  m_pendingSocialNetworks = static_cast<int32_t>(networks.size());
  std::weak_ptr<FriendsCacheImpl*> const self = m_self;
  std::string const account = currentAccount();
  for (User::SocialNetwork asked : networks) {
    if (self.expired()) return;  // an update callback of an earlier answer destroyed the cache
    m_socialManager->getFriends(request, socialNetworkToSocialService(asked),
                                [self, account](Social::GetFriendsResponse const& response) {
                                  if (self.expired()) return;
                                  FriendsCacheImpl* const cache = *self.lock();
                                  // Counted down before status and account are looked at, because
                                  // a failed or dropped answer must also bring the count towards
                                  // 0.
                                  --cache->m_pendingSocialNetworks;
                                  bool const sameAccount = cache->currentAccount() == account;
                                  if (response.status == Social::Response::STATUS_SUCCESS && sameAccount) {
                                    User::SocialNetwork const answered = socialServiceToSocialNetwork(response.service);
                                    for (Social::User const& user : response.friends)
                                      cache->addSocialNetworkProfile(answered, user);
                                    // Merging after each network's answer lets friends gain names
                                    // and avatars without waiting for slower networks.
                                    cache->updateSocialProfilesForFriends();
                                    cache->saveToFile();
                                  } else if (sameAccount) {
                                    LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "updateSocialNetworkFriends failed: %s",
                                             Social::getServiceName(response.service).c_str());
                                  }
                                  if (cache->m_pendingSocialNetworks != 0 || !cache->m_onUpdate) return;
                                  // A copy: the game's callback may delete the cache, and the
                                  // function object with it, while it runs.
                                  std::function<void()> const onUpdate = cache->m_onUpdate;
                                  onUpdate();
                                });
  }
}

void FriendsCacheImpl::clearSocialNetworkFriends(User::SocialNetwork network) {
  if (network == User::SOCIAL_NETWORK_UNKNOWN)
    m_socialNetworkFriends.clear();
  else
    m_socialNetworkFriends[network].clear();
}

void FriendsCacheImpl::addSocialNetworkProfile(User::SocialNetwork network, Social::User const& socialUser) {
  User::SocialNetworkProfile profile;
  profile.socialNetwork = network;
  profile.uid = socialUser.userId;
  // Falls back to the user name when there is no display name, and below to an avatar address
  // derived from network and uid.
  profile.name = socialUser.name.empty() ? socialUser.userName : socialUser.name;
  profile.avatarUrl =
      socialUser.profileImageURL.empty() ? Friends::avatarUrl(network, profile.uid) : socialUser.profileImageURL;
  m_socialNetworkFriends[network][profile.uid] = profile;
}

User::SocialNetworkProfile const* FriendsCacheImpl::socialNetworkProfile(User::SocialNetwork network,
                                                                         std::string const& uid) const {
  auto const byNetwork = m_socialNetworkFriends.find(network);
  if (byNetwork == m_socialNetworkFriends.end()) return nullptr;
  auto const it = byNetwork->second.find(uid);
  return it == byNetwork->second.end() ? nullptr : &it->second;
}

// Matches by network and uid and fills empty fields only. A profile that already has a name but no
// avatar keeps its name and takes just the avatar.
void FriendsCacheImpl::updateSocialProfilesForFriends() {
  for (auto& entry : m_friends) {
    for (User::SocialNetworkProfile& profile : entry.second.m_socialNetworkProfiles) {
      User::SocialNetworkProfile const* social = socialNetworkProfile(profile.socialNetwork, profile.uid);
      if (!social) continue;
      if (profile.name.empty()) profile.name = social->name;
      if (profile.avatarUrl.empty()) profile.avatarUrl = social->avatarUrl;
    }
  }
}

// --- the file

util::JSON FriendsCacheImpl::toJSON() const {
  std::vector<util::JSON> friends;
  for (auto const& entry : m_friends) friends.push_back(cirrantUserToJSON(entry.second));
  std::vector<util::JSON> social;
  // The map per network is flattened into one array; fromJSON regroups the entries by the network
  // stored in each profile.
  for (auto const& byNetwork : m_socialNetworkFriends)
    for (auto const& entry : byNetwork.second) social.push_back(cirrantSocialNetworkProfileToJSON(entry.second));
  util::JSON json;
  json["friends"] = friends;
  json["socialNetworkFriends"] = social;
  return json;
}

void FriendsCacheImpl::fromJSON(util::JSON const& json) {
  // Both maps start empty, so an array absent from the file leaves its map empty rather than
  // stale.
  m_friends.clear();
  m_socialNetworkFriends.clear();
  if (json.hasArray("friends")) {
    for (util::JSON const& element : json.getArray("friends")) {
      User const user = jsonToCirrantUser(element);
      m_friends[user.getAccountId()] = user;
    }
  }
  if (json.hasArray("socialNetworkFriends")) {
    for (util::JSON const& element : json.getArray("socialNetworkFriends")) {
      User::SocialNetworkProfile const profile = jsonToCirrantSocialNetworkProfile(element);
      m_socialNetworkFriends[profile.socialNetwork][profile.uid] = profile;
    }
  }
}

void FriendsCacheImpl::loadFromFile() {
  try {
    storage::LocalStorage store(cacheFileName());
    util::JSON json;
    // Parsing precedes fromJSON, so an exception here reaches the catch before either map has been
    // cleared.
    json.parse(store.content());
    fromJSON(json);
  } catch (std::exception const&) {
    // An unreadable, undecryptable or foreign file leaves the cache as it is.
  }
}

void FriendsCacheImpl::saveToFile() {
  // Resolved outside the try block because the warning in the catch needs the name.
  std::string const name = cacheFileName();
  try {
    storage::LocalStorage store(name);
    store.setContent(toJSON().toString(false));
    store.save();
  } catch (std::exception const& e) {
    // The cache in memory stays valid; the next step saves again.
    LANG_LOG(TAG, lang::log::PRIORITY_WARNING, "Friends cache %s not saved: %s", name.c_str(), e.what());
  }
}

}  // namespace friends

// The Friends object is borrowed, not owned, and must remain valid while the cache is in use.
FriendsCache::FriendsCache(Friends* friends, std::function<void()> const& onUpdate)
    : m_impl(new Impl(friends, Social::getInstance(), onUpdate)) {}

// Deleting the Impl also drops its m_self, so answers still under way find their weak pointer
// expired and return.
FriendsCache::~FriendsCache() { delete m_impl; }

std::vector<User> FriendsCache::getFriends() const { return m_impl->getFriends(); }

User const* FriendsCache::getFriend(std::string const& accountId) const { return m_impl->getFriend(accountId); }

std::vector<User::SocialNetworkProfile> FriendsCache::getSocialNetworkFriends(User::SocialNetwork network,
                                                                              uint64_t maxCount) const {
  return m_impl->getSocialNetworkFriends(network, maxCount);
}

Friends* FriendsCache::getBackend() const { return m_impl->getBackend(); }

}  // namespace vnt
