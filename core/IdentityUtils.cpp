/*
 * Translates social networks between the User enum, the provider text and the Social service, and
 * turns users and their profiles into JSON and back. The translations scan one shared table, so a
 * row added there serves every direction at once. Writers and readers use the same keys; a reader
 * takes a member only when it has the expected type and otherwise leaves the field as it was
 * constructed. The user functions pass each profile on to the profile functions.
 */
#include "vnt/IdentityUtils.h"

#include <vector>

namespace vnt {

namespace {

struct NetworkNames {
  User::SocialNetwork network;
  char const* provider;
  Social::Service service;
};

// No value stands in two rows, which keeps the lookups reversible; with a duplicate, the first row
// would win.
NetworkNames const s_networks[] = {
    {User::SOCIAL_NETWORK_FACEBOOK, "facebook", Social::SERVICE_FACEBOOK},
    {User::SOCIAL_NETWORK_SINA_WEIBO, "sinaweibo", Social::SERVICE_SINA_WEIBO},
    {User::SOCIAL_NETWORK_PLATFORM, "gamecenter", Social::SERVICE_PLATFORM},
    {User::SOCIAL_NETWORK_KAKAO_TALK, "kakaotalk", Social::SERVICE_KAKAO_TALK},
};

}  // namespace

std::string socialNetworkToProvider(User::SocialNetwork network) {
  for (NetworkNames const& n : s_networks)
    if (n.network == network) return n.provider;
  // No row has an empty provider, so this result turns back into SOCIAL_NETWORK_UNKNOWN.
  return std::string();
}

User::SocialNetwork providerToSocialNetwork(std::string const& provider) {
  // The match is exact and case counts: "facebook" is found, "Facebook" is unknown.
  for (NetworkNames const& n : s_networks)
    if (provider == n.provider) return n.network;
  return User::SOCIAL_NETWORK_UNKNOWN;
}

Social::Service socialNetworkToSocialService(User::SocialNetwork network) {
  for (NetworkNames const& n : s_networks)
    if (n.network == network) return n.service;
  return Social::SERVICE_UNKNOWN;
}

User::SocialNetwork socialServiceToSocialNetwork(Social::Service service) {
  for (NetworkNames const& n : s_networks)
    if (n.service == service) return n.network;
  return User::SOCIAL_NETWORK_UNKNOWN;
}

std::string socialNetworkToSocialServiceName(User::SocialNetwork network) {
  return Social::getServiceName(socialNetworkToSocialService(network));
}

util::JSON cirrantUserToJSON(User const& user) {
  util::JSON json;
  json["accountId"] = user.m_accountId;
  json["nickName"] = user.m_name;
  // The key is left out for a user without profiles; jsonToCirrantUser then finds no array and
  // adds none.
  if (!user.m_socialNetworkProfiles.empty()) {
    std::vector<util::JSON> profiles;
    profiles.reserve(user.m_socialNetworkProfiles.size());
    for (User::SocialNetworkProfile const& p : user.m_socialNetworkProfiles)
      profiles.push_back(cirrantSocialNetworkProfileToJSON(p));
    json["socialNetworkProfiles"] = profiles;
  }
  return json;
}

util::JSON cirrantSocialNetworkProfileToJSON(User::SocialNetworkProfile const& profile) {
  util::JSON json;
  // Stored as the enum's number, not the provider text, so renumbering the enum would change the
  // meaning of stored users.
  json["socialNetwork"] = static_cast<int>(profile.socialNetwork);
  json["uid"] = profile.uid;
  json["avatarUrl"] = profile.avatarUrl;
  json["name"] = profile.name;
  return json;
}

User jsonToCirrantUser(util::JSON const& json) {
  User user;
  if (json.hasString("accountId")) user.m_accountId = json.getString("accountId");
  if (json.hasString("nickName")) user.m_name = json.getString("nickName");
  if (json.hasArray("socialNetworkProfiles")) {
    for (util::JSON const& element : json.getArray("socialNetworkProfiles"))
      user.m_socialNetworkProfiles.push_back(jsonToCirrantSocialNetworkProfile(element));
  }
  return user;
}

User::SocialNetworkProfile jsonToCirrantSocialNetworkProfile(util::JSON const& json) {
  User::SocialNetworkProfile profile;
  // Stored numbers are kept without a range check.
  if (json.hasNumber("socialNetwork"))
    profile.socialNetwork = static_cast<User::SocialNetwork>(json.getInt("socialNetwork"));
  if (json.hasString("uid")) profile.uid = json.getString("uid");
  if (json.hasString("avatarUrl")) profile.avatarUrl = json.getString("avatarUrl");
  if (json.hasString("name")) profile.name = json.getString("name");
  return profile;
}

}  // namespace vnt
