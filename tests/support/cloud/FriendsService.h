#pragma once

// The identity service's friend routes in the test cloud (account access token):
//   POST /identity/2.0/external/connect  {"provider", "externalAttributes": {"userId",
//        ["accessToken", "clientId", "name", "avatarUrl"]}}: links the network user to
//        the caller's account; "profile/own" then lists it under "socialNetworks"
//        ({"provider", "id", "socialAttributes": {"name", "avatarUrl"}}).
//   POST /identity/2.0/<provider>/upgrade  form fields of the network's record; a
//        "gameCenterId" links that game-service player like a connect.
//   POST /identity/2.0/friends  form "networkId" (repeated), then "networkProvider":
//        the caller's friends on that network, replacing an earlier upload.
//   GET  /identity/2.0/friends[?networkProvider=P&clientId=C]
//        {"socialFriends": [{"id": <public account id>, "socialNetworks": [{"networkId",
//        "provider", "socialAttributes"}]}]}: the accounts linked to the caller's
//        uploaded ids (of provider P only, when given), in upload order.
// `reply` replaces the GET's answer while set.

#include "support/cloud/ReplyOverride.h"

namespace testcloud {

class TestCloud;

struct FriendsServiceState {
  ReplyOverride reply;  // for GET "friends"
};

FriendsServiceState& friendsService(TestCloud& cloud);

}  // namespace testcloud
