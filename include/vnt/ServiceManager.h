#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vnt/AppTrack.h"
#include "vnt/Channel.h"
#include "vnt/Flow.h"
#include "vnt/Storage.h"
#include "vnt/User.h"

namespace vnt {

class Friends;
class Service;
class ServiceAds;
class ServiceAnalytics;
class ServiceAppTrack;
class ServiceAssets;
class ServiceChannel;
class ServiceFlow;
class ServiceFriends;
class ServiceFriendsCache;
class ServiceIdentity;
class ServiceLeaderboard;
class ServiceMailbox;
class ServiceMessaging;
class ServiceNotifications;
class ServiceOfflineMatchmaker;
class ServiceOnlineMatchmaker;
class ServicePayment;
class ServiceSocial;
class ServiceStorage;

// The one object from which a native game obtains its cloud services. It creates
// the player identity at once and hands out counted handles bound to it: an
// indexed getter returns the handle of its class at that rank among the live ones
// (in the order of creation), a keyed getter the first whose key matches, and
// both create one when none matches; the getters without index or key always
// create. A new handle comes back with a count of 0; its dispose() at 0 deletes
// it. Host's thread only.
//
// Copies share one implementation: the identity is released when the last copy
// goes. Handles still listed then are deleted (with a warning) before it.
class ServiceManager {
 public:
  struct Params {
    std::string serverUrl;
    std::string clientId;
    std::string clientVersion;
    std::string clientSecret;  // handed to the identity only; never logged
    std::string distributionChannel;
  };

  class Impl;

  // Throws what the identity's constructor throws.
  explicit ServiceManager(Params const& params);
  ServiceManager(ServiceManager const& other);
  ServiceManager& operator=(ServiceManager other);
  ~ServiceManager();

  // Appends a handle to the table (null is ignored); it is deleted when its
  // count falls to zero.
  void addService(Service* service);
  // The first listed handle of that name; throws std::runtime_error when none.
  Service* findService(std::string const& name);

  // The manager's identity, whatever the index; null once the identity was
  // disposed through the manager. The other getters then throw vnt::Exception.
  ServiceIdentity* getServiceIdentity(int index = 0);

  ServiceAds* getServiceAds(int index = 0);
  ServiceAnalytics* getServiceAnalytics(int index = 0);
  ServiceAppTrack* getServiceAppTrack(int index, AppTrack::Params const& params);
  ServiceAppTrack* getServiceAppTrack(AppTrack::Params const& params);
  ServiceAssets* getServiceAssets(int index = 0);
  // The channel getters take ownership of `audioEngine` (null: a silent
  // engine): a new handle keeps it, and it is deleted when a handle is found or
  // none can be made. An engine that a live channel handle (of this manager or
  // another) keeps already stays with that handle: a found handle is returned as
  // it is, and no new handle is made with it (vnt::Exception).
  ServiceChannel* getServiceChannel(int index, Channel::Listener* channelListener, Channel::AudioEngine* audioEngine);
  ServiceChannel* getServiceChannel(Channel::Listener* channelListener, Channel::AudioEngine* audioEngine);
  ServiceFlow* getServiceFlow(int index, Flow::StateChangedHandler const& onStateChanged);
  // The flow of that id; a new flow does not receive the id.
  ServiceFlow* getServiceFlow(std::string const& flowId, Flow::StateChangedHandler const& onStateChanged);
  ServiceFlow* getServiceFlow(Flow::StateChangedHandler const& onStateChanged);
  ServiceFriends* getServiceFriends(int index, std::vector<User::SocialNetwork> const& networks);
  ServiceFriends* getServiceFriends(std::vector<User::SocialNetwork> const& networks);
  ServiceFriendsCache* getServiceFriendsCache(int index, Friends* friends, std::function<void()> const& onUpdate);
  // The cache over that friends service (pointer equality).
  ServiceFriendsCache* getServiceFriendsCache(Friends* friends, std::function<void()> const& onUpdate);
  ServiceLeaderboard* getServiceLeaderboard(int index = 0);
  ServiceMailbox* getServiceMailbox(int index = 0);
  ServiceMessaging* getServiceMessaging(int index, std::string const& serviceName);
  ServiceMessaging* getServiceMessaging(std::string const& serviceName);
  ServiceNotifications* getServiceNotifications(int index, std::string const& deviceToken);
  ServiceNotifications* getServiceNotifications(std::string const& deviceToken);
  ServiceOfflineMatchmaker* getServiceOfflineMatchmaker(int index = 0);
  ServiceOnlineMatchmaker* getServiceOnlineMatchmaker(int index = 0);
  // Note the orders: the indexed form takes the client id first, the keyed form
  // the provider name first (and compares only the provider name).
  ServicePayment* getServicePayment(int index, std::string clientId, std::string providerName);
  ServicePayment* getServicePayment(std::string const& providerName, std::string const& clientId);
  ServiceSocial* getServiceSocial(int index = 0);
  ServiceStorage* getServiceStorage(int index, Storage::Scope scope);
  ServiceStorage* getServiceStorage(Storage::Scope scope);

 private:
  static void detach(Service* service);  // drops the handle's listener

  std::shared_ptr<Impl> m_impl;
};

}  // namespace vnt
