#pragma once

#include <string>
#include <utility>
#include <vector>

#include "vnt/Social.h"
#include "vnt/User.h"

namespace vnt {

// A social identity as the identity service takes it: the provider name of its
// network and the name/value pairs that prove or describe it. Immutable after
// construction; any thread.
class SocialNetworkUser {
 public:
  typedef std::vector<std::pair<std::string, std::string>> Parameters;

  virtual ~SocialNetworkUser() = default;
  // In the order the request sends them.
  virtual Parameters getRequestParameters() const = 0;
  // "facebook", "sinaweibo", "gamecenter", "kakaotalk" (or "" for no network).
  virtual std::string getNetworkName() const = 0;
};

// A Facebook access token: ("facebookAccessToken", token).
class FacebookUser : public SocialNetworkUser {
 public:
  explicit FacebookUser(std::string const& accessToken) : m_accessToken(accessToken) {}
  Parameters getRequestParameters() const override;
  std::string getNetworkName() const override;

 private:
  std::string m_accessToken;
};

// A Sina Weibo access token: ("sinaweiboAccessToken", token).
class SinaWeiboUser : public SocialNetworkUser {
 public:
  explicit SinaWeiboUser(std::string const& accessToken) : m_accessToken(accessToken) {}
  Parameters getRequestParameters() const override;
  std::string getNetworkName() const override;

 private:
  std::string m_accessToken;
};

// The platform game service's player: ("gameCenterId", id), ("gameCenterAlias", alias).
class GamecenterUser : public SocialNetworkUser {
 public:
  GamecenterUser(std::string const& playerId, std::string const& playerAlias)
      : m_playerId(playerId), m_playerAlias(playerAlias) {}
  Parameters getRequestParameters() const override;
  std::string getNetworkName() const override;

 private:
  std::string m_playerId;
  std::string m_playerAlias;
};

// The identity the friends service registers: the social facade's profile answer
// for a network. Parameters, each only when not empty: "accessToken", "clientId"
// (the answer's app id), "userId", "name", "avatarUrl".
class SocialNetworkConnectUser : public SocialNetworkUser {
 public:
  SocialNetworkConnectUser(User::SocialNetwork network, Social::GetUserProfileResponse const& response)
      : m_network(network), m_response(response) {}
  Parameters getRequestParameters() const override;
  std::string getNetworkName() const override;

 private:
  User::SocialNetwork m_network;
  Social::GetUserProfileResponse m_response;
};

}  // namespace vnt
