#pragma once

// SDK-internal: games do not include this header.

#include <string>

#include "util/JSON.h"
#include "vnt/Social.h"
#include "vnt/User.h"

namespace vnt {

// Translations between the player model's networks, the identity service's
// provider names and the social facade's services. Values outside the tables map
// to SOCIAL_NETWORK_UNKNOWN, "" or SERVICE_UNKNOWN; nothing here throws.
std::string socialNetworkToProvider(User::SocialNetwork network);
// Exact, case-sensitive.
User::SocialNetwork providerToSocialNetwork(std::string const& provider);
Social::Service socialNetworkToSocialService(User::SocialNetwork network);
User::SocialNetwork socialServiceToSocialNetwork(Social::Service service);
std::string socialNetworkToSocialServiceName(User::SocialNetwork network);

// The JSON form of a user: "accountId", "nickName" and, when there are any,
// "socialNetworkProfiles". Avatar assets are not part of it.
util::JSON cirrantUserToJSON(User const& user);
util::JSON cirrantSocialNetworkProfileToJSON(User::SocialNetworkProfile const& profile);
// Readers take each member only when it has the written type and leave the
// default otherwise.
User jsonToCirrantUser(util::JSON const& json);
User::SocialNetworkProfile jsonToCirrantSocialNetworkProfile(util::JSON const& json);

}  // namespace vnt
