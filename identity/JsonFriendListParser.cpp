/*
 * Reads one friend list reply in two ways: as User objects, or as a flat map from network id to
 * account id. Both readers treat a missing friend array as an empty list without a warning, and
 * both turn a lang::Exception into a logged warning and an empty result. They differ in how they
 * treat network entries: parseUsers tests the members before reading them, while parse reads the
 * network id untested.
 */
#include "identity/JsonFriendListParser.h"

#include "lang/Exception.h"
#include "lang/Log.h"
#include "util/JSON.h"
#include "vnt/Friends.h"
#include "vnt/IdentityUtils.h"

namespace vnt {

namespace {

char const* const SOCIAL_FRIENDS = "socialFriends";
char const* const SOCIAL_NETWORKS = "socialNetworks";

void warn(std::string const& text, lang::Exception const& e) {
  LANG_LOG("", lang::log::PRIORITY_WARNING, "Exception while parsing JSON: %s - error: %s", text.c_str(), e.what());
}

User::SocialNetworkProfile readProfile(util::JSON const& entry) {
  User::SocialNetworkProfile profile;
  profile.socialNetwork = providerToSocialNetwork(entry.getString("provider"));
  profile.uid = entry.getString("networkId");
  if (entry.hasObject("socialAttributes")) {
    util::JSON const& attributes = entry.get("socialAttributes");
    if (attributes.hasString("avatarUrl")) profile.avatarUrl = attributes.getString("avatarUrl");
    if (attributes.hasString("name")) profile.name = attributes.getString("name");
  }
  // Emptiness is tested, not presence, so an avatarUrl sent as an empty string is replaced as
  // well.
  if (profile.avatarUrl.empty()) profile.avatarUrl = Friends::avatarUrl(profile.socialNetwork, profile.uid);
  return profile;
}

}  // namespace

std::vector<User> JsonFriendListParser::parseUsers(std::string const& text) {
  try {
    util::JSON json;
    json.parse(text);
    if (!json.hasArray(SOCIAL_FRIENDS)) return std::vector<User>();
    std::vector<util::JSON> const& friends = json.getArray(SOCIAL_FRIENDS);
    // Sized up front so that users[i] belongs to friends[i]; a friend without a network array
    // keeps its place with just the account id.
    std::vector<User> users(friends.size());
    for (size_t i = 0; i < friends.size(); ++i) {
      util::JSON const& element = friends[i];
      users[i].m_accountId = element.getString("id");
      if (!element.hasArray(SOCIAL_NETWORKS)) continue;
      std::vector<User::SocialNetworkProfile> profiles;
      for (util::JSON const& entry : element.getArray(SOCIAL_NETWORKS)) {
        if (!entry.hasString("networkId") || !entry.hasString("provider")) continue;
        profiles.push_back(readProfile(entry));
      }
      users[i].m_socialNetworkProfiles = profiles;
    }
    return users;
  } catch (lang::Exception const& e) {
    warn(text, e);
    // Users read so far are dropped: an exception at the third friend loses the first two as well.
    return std::vector<User>();
  }
}

std::map<std::string, std::string> JsonFriendListParser::parse(std::string const& text) const {
  std::map<std::string, std::string> ids;
  try {
    util::JSON json;
    json.parse(text);
    if (!json.hasArray(SOCIAL_FRIENDS)) return ids;
    for (util::JSON const& element : json.getArray(SOCIAL_FRIENDS)) {
      std::string const accountId = element.getString("id");
      if (!element.hasArray(SOCIAL_NETWORKS)) continue;
      for (util::JSON const& entry : element.getArray(SOCIAL_NETWORKS)) ids[entry.getString("networkId")] = accountId;
    }
  } catch (lang::Exception const& e) {
    warn(text, e);
    // A fresh map, since ids may already hold entries from friends read before the exception.
    return std::map<std::string, std::string>();
  }
  return ids;
}

}  // namespace vnt
