#pragma once

#include <map>
#include <string>
#include <vector>

#include "vnt/User.h"

namespace vnt {

// The signed-in player's own account profile: account ids, parameter maps, the
// avatar variants the server lists, the local avatar files and the social
// networks. A value: replaced whole, changed in place only by the three setters.
// Unsynchronised.
class UserProfile {
 public:
  // Parameter keys for getParameter.
  static std::string const PROFILE_FIRST_NAME;  // "firstName"
  static std::string const PROFILE_LAST_NAME;   // "lastName"
  static std::string const PROFILE_BIRTHDAY;    // "birthday"

  UserProfile();
  // The logged-in network is also added to the connected ones when it is a known
  // network with a uid and is not listed there yet.
  UserProfile(std::string const& accountId, std::string const& sharedAccountId,
              std::map<std::string, std::string> const& parameters,
              std::map<std::string, std::string> const& phoneNumberParameters,
              std::map<std::string, std::string> const& facebookParameters,
              std::vector<User::SocialNetworkProfile> const& connectedSocialNetworks,
              std::vector<User::AvatarAsset> const& avatarAssetsParameters,
              User::SocialNetworkProfile const& loggedInSocialNetwork);
  // Copies every field, the local avatar files included.
  UserProfile(UserProfile const& other);
  UserProfile& operator=(UserProfile other);
  ~UserProfile();

  std::string const& getAccountId() const;
  // The public account id, by which other players find the account.
  std::string const& getSharedAccountId() const;
  std::map<std::string, std::string> const& getParameters() const;
  std::map<std::string, std::string> const& getPhoneNumberParameters() const;
  std::map<std::string, std::string> const& getFacebookParameters() const;
  std::vector<User::SocialNetworkProfile> getConnectedSocialNetworks() const;
  std::vector<User::AvatarAsset> getAvatarAssetsParameters() const;
  User::SocialNetworkProfile getLoggedInSocialNetwork() const;

  // "" when the key is absent.
  std::string getParameter(std::string const& key) const;
  std::string getNickname() const;
  std::string getEmailAddress() const;

  void setParameter(std::string const& key, std::string const& value);
  void setPhoneNumberParameter(std::string const& key, std::string const& value);
  // A local image file (or URL) for an edge length in pixels.
  void setAvatarAssets(int dimension, std::string const& fileOrUrl);
  // The entry of the smallest edge length at least `dimension`, else the default
  // avatar path (relative to the host application's resources).
  std::string getAvatar(int dimension) const;

 private:
  class Impl;
  Impl* m_impl;
};

}  // namespace vnt
