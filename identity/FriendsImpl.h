#pragma once

// SDK-internal: games do not include this header.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/ServiceWorkers.h"
#include "core/TaskQueue.h"
#include "lang/Event.h"
#include "lang/Ptr.h"
#include "vnt/Friends.h"
#include "vnt/Social.h"
#include "vnt/User.h"

namespace vnt {

class SocialNetworkUser;
class UserProfileRequest;

namespace friends {

enum SocialNetworkState : int32_t {
  SOCIAL_NETWORK_STATE_NOT_CONNECTED = 0,  // also a network never touched
  SOCIAL_NETWORK_STATE_CONNECTING = 1,
  SOCIAL_NETWORK_STATE_CONNECTED = 2
};

// The friends service behind vnt::Friends (see there for the contract).
//
// Host's thread, except the steps of the connect road that run in the social
// facade's answers. Requests run on workers of a RELEASED kit: the owner calls
// release(), never delete; the object is freed on the host's thread after its last
// worker, so a worker may use it to the end while its results are dropped. Each
// worker holds the account identity for its run (identity/IdentityHold.h).
//
// Every accepted connect has a number per network; the steps of its road carry
// it, and only the road of the connect still running answers the stored
// callbacks.
class FriendsImpl {
 public:
  // Posted after the success callback of every completed connect.
  static lang::event::Event<void(User::SocialNetwork)> SOCIAL_NETWORK_CONNECTED;

  // Throw vnt::Exception for a null identity or facade.
  FriendsImpl(Identity* identity, Social* socialManager, std::vector<User::SocialNetwork> const& networks);
  FriendsImpl(IdentityLevel2* identity, Social* socialManager, std::vector<User::SocialNetwork> const& networks);

  // Ends the owner's use: listeners off, queued results dropped, the object
  // deleted now or after its last worker. Host's thread, once.
  void release();

  bool isInitialized() const { return m_numOfUninitSocialNetworks == 0; }
  void isConnected(User::SocialNetwork network, Friends::IsConnectedSuccess const& onSuccess,
                   Friends::IsConnectedFailure const& onError);
  void connect(User::SocialNetwork network, Friends::ConnectSuccess const& onSuccess,
               Friends::ConnectFailure const& onError);
  void disconnect(User::SocialNetwork network, Friends::DisconnectSuccess const& onSuccess,
                  Friends::DisconnectFailure const& onError);
  void getFriends(Friends::GetFriendsSuccess const& onSuccess, Friends::GetFriendsFailure const& onError);
  std::vector<User::SocialNetwork> socialNetworks() const { return m_socialNetworks; }
  IdentityLevel2* getIdentity() const { return m_level2Identity; }

  SocialNetworkState getSocialNetworkState(User::SocialNetwork network) const;
  static bool isSocialNetworkSupported(User::SocialNetwork network) { return network != User::SOCIAL_NETWORK_UNKNOWN; }

  // Live objects of this class, for tests of the deferred delete.
  static int instanceCount();

 protected:
  // Only release() and the kit delete the object.
  virtual ~FriendsImpl();

 private:
  struct SocialNetworkInfo {
    // Shared with the upload worker that sends it.
    std::shared_ptr<SocialNetworkUser const> user;
    SocialNetworkState state = SOCIAL_NETWORK_STATE_NOT_CONNECTED;
    User::SocialNetworkProfile profile;
    Friends::ConnectSuccess onConnectSuccess;
    Friends::ConnectFailure onConnectError;
    // The number of the last accepted connect.
    unsigned connect = 0;
    // The account signed in at that connect: the one its upload links the network to.
    std::string account;
  };

  void initialize(Social* socialManager, std::vector<User::SocialNetwork> const& networks);
  void configureSocialNetworks();
  void updateSocialNetworks();
  void isConnectedInternally(User::SocialNetwork network, User::SocialNetworkProfile const& accountProfile,
                             User::SocialNetworkProfile const& socialProfile);
  User::SocialNetworkProfile socialNetworkProfileFromUserProfile(User::SocialNetwork network) const;
  // The steps of connect number `connect` of `network`.
  void connectSocialNetworkToIdentity(User::SocialNetwork network, unsigned connect);
  void onGetUserProfileFromSocialNetwork(User::SocialNetwork network, unsigned connect,
                                         Social::GetUserProfileResponse const& response);
  void onGetFriendsFromSocialNetwork(User::SocialNetwork network, unsigned connect,
                                     Social::GetFriendsResponse const& response);
  // Worker body: registers the identity, uploads the ids, refreshes the profile.
  // Every worker body sends only under `account`, the one signed in at its call.
  void sendFriends(User::SocialNetwork network, unsigned connect, std::shared_ptr<SocialNetworkUser const> const& user,
                   std::vector<std::string> const& ids, std::string const& account);
  // True while connect number `connect` of `network` runs.
  bool isConnecting(User::SocialNetwork network, unsigned connect) const;
  // Answers connect number `connect` once; a stale or repeated answer is dropped.
  void invokeConnectCallback(bool sent, User::SocialNetwork network, unsigned connect);
  // Runs `task` on a worker holding the account identity; false, and nothing
  // runs, when the service or the identity is going.
  bool startWorker(std::function<void()> const& task);
  // An upload or a disconnect request: `run` on the serial worker, or `refused`
  // on the host's thread when no worker could start.
  struct Exchange {
    std::function<void()> run;
    std::function<void()> refused;
  };
  // Queues `exchange` behind those started before it: the server links and
  // unlinks networks in the order of the game's calls.
  void startExchange(Exchange const& exchange);
  // Worker bodies.
  void disconnectRequest(User::SocialNetwork network, std::string const& account,
                         Friends::DisconnectSuccess const& onSuccess, Friends::DisconnectFailure const& onError);
  void getFriendsRequest(std::string const& account, Friends::GetFriendsSuccess const& onSuccess,
                         Friends::GetFriendsFailure const& onError);

  void setSocialNetworkState(User::SocialNetwork network, SocialNetworkState state);
  void setSocialNetworkConnectCallback(User::SocialNetwork network, Friends::ConnectSuccess const& onSuccess,
                                       Friends::ConnectFailure const& onError);
  void setSocialNetworkUser(User::SocialNetwork network, Social::GetUserProfileResponse const& response);
  void decreaseNumOfUninitSocialNetworks();

  IdentityLevel2* m_level2Identity;  // not owned
  Social* m_socialManager;           // not owned
  // The profile search of getFriends; made here, on the host's thread, since it listens to events.
  std::unique_ptr<UserProfileRequest> m_userProfileRequest;
  std::vector<User::SocialNetwork> m_socialNetworks;
  uint64_t m_numOfUninitSocialNetworks;
  std::map<User::SocialNetwork, SocialNetworkInfo> m_socialNetworkInfos;
  std::vector<lang::Ptr<lang::event::Link>> m_links;
  TaskQueue<Exchange> m_exchanges;
  ServiceWorkers m_workers;
};

}  // namespace friends

class Friends::Impl : public friends::FriendsImpl {
 public:
  using friends::FriendsImpl::FriendsImpl;

 protected:
  ~Impl() override = default;
};

}  // namespace vnt
