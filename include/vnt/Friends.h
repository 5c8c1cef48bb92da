#pragma once

#include <functional>
#include <string>
#include <vector>

#include "vnt/User.h"

namespace vnt {

class Identity;
class IdentityLevel2;

// The friends service of the signed-in account: connects the player's social
// networks to the account (network login, profile and friend list read through
// vnt::Social, the social identity registered, the friends' ids uploaded, the
// account profile refreshed), checks and disconnects them, and lists the account's
// friends. After every login and every activation while logged in, each network
// given at construction that the account and the social facade still hold with the
// same user is connected again.
//
// Host's thread only. Callbacks to the game run on the host's thread inside
// vnt::Application::update, except those of connect and isConnected that the
// social facade's answers drive: they run on the thread the facade answers on (the
// desktop facade answers at once, so they may run before the call returns).
// Worker policy: RELEASED (vnt::ServiceWorkers). Destruction returns at once and
// drops every result not yet delivered; requests still running finish on their own,
// holding the identity, so the service and then its identity may go at once.
class Friends {
 public:
  enum ConnectError {
    CONNECT_ERROR_NOT_SUPPORTED = 1,  // SOCIAL_NETWORK_UNKNOWN
    CONNECT_ERROR_IN_PROGRESS = 2,    // a connect of this network is running
    CONNECT_ERROR_FAILED = 3          // no such network, or its login, profile, friend list or upload failed
  };
  enum IsConnectedError {
    IS_CONNECTED_ERROR_NOT_SUPPORTED = 1,
    IS_CONNECTED_ERROR_NOT_CONNECTED = 2,  // the account lists no such network with a uid
    IS_CONNECTED_ERROR_NOT_LOGGED_IN = 3,  // the social facade is not logged in to it
    IS_CONNECTED_ERROR_USER_MISMATCH = 4   // the facade's user is not the account's
  };
  enum GetFriendsError {
    GET_FRIENDS_ERROR_UNEXPECTED_STATUS = 1,  // a success status other than 200
    GET_FRIENDS_ERROR_REQUEST_FAILED = 2      // the friend list or the profile search failed
  };

  typedef std::function<void(User::SocialNetwork, User::SocialNetworkProfile const& account,
                             User::SocialNetworkProfile const& social)>
      IsConnectedSuccess;
  typedef std::function<void(User::SocialNetwork, User::SocialNetworkProfile const& account,
                             User::SocialNetworkProfile const& social, IsConnectedError)>
      IsConnectedFailure;
  typedef std::function<void(User::SocialNetwork, User::SocialNetworkProfile const& social)> ConnectSuccess;
  typedef std::function<void(User::SocialNetwork, ConnectError)> ConnectFailure;
  typedef std::function<void(User::SocialNetwork)> DisconnectSuccess;
  typedef std::function<void(User::SocialNetwork)> DisconnectFailure;
  typedef std::function<void(std::vector<User> const&)> GetFriendsSuccess;
  typedef std::function<void(GetFriendsError)> GetFriendsFailure;

  class Impl;

  // `identity` must not be null (vnt::Exception); `networks` are the networks the
  // game supports, in order.
  Friends(Identity* identity, std::vector<User::SocialNetwork> const& networks);
  virtual ~Friends();
  Friends(Friends const&) = delete;
  Friends& operator=(Friends const&) = delete;

  // True once the first connection check of every network has finished.
  virtual bool isInitialized() const;
  // Exactly one callback runs. Both are required.
  virtual void isConnected(User::SocialNetwork network, IsConnectedSuccess const& onSuccess,
                           IsConnectedFailure const& onError);
  // Exactly one callback runs, possibly before the call returns, answered from
  // this call's own requests (another Friends connecting the same network does not
  // answer it). A value that names no network (beyond 1..4) fails at once with
  // CONNECT_ERROR_FAILED and changes nothing. Both callbacks are required.
  virtual void connect(User::SocialNetwork network, ConnectSuccess const& onSuccess, ConnectFailure const& onError);
  // Logs the facade out of the network at once, then unlinks it from the account
  // ("external/disconnect") and refreshes the profile. The connection state stays.
  virtual void disconnect(User::SocialNetwork network, DisconnectSuccess const& onSuccess,
                          DisconnectFailure const& onError);
  // The account's friends in the service's order, with names and avatar assets.
  virtual void getFriends(GetFriendsSuccess const& onSuccess, GetFriendsFailure const& onError);
  virtual std::vector<User::SocialNetwork> getSocialNetworks() const;
  virtual IdentityLevel2* getIdentityLevel2() const;

  // The picture URL of a social user: the Facebook graph picture or the Sina Weibo
  // picture-server address of `uid` (inserted unchanged), "" for other networks.
  static std::string avatarUrl(User::SocialNetwork network, std::string const& uid);

 private:
  Impl* m_impl;
};

}  // namespace vnt
