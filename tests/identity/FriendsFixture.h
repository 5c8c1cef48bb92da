/*
 * Each call to connect or getFriends creates a result recorder, hands its two callbacks to the
 * service, pumps updates until one of them has run and returns the recorder by value. The graph
 * fake is scripted in SetUp with one player and three friends, and none of these friends has an
 * account until a test adds one with addFriendAccount. The friend's details are spread over the
 * identity profile, the session service's link and the public profile, tied together by the
 * account's ids. TearDown pumps until no service implementation is left, and only then takes the
 * identity fixture down.
 */
#pragma once

// Friends tests against the test cloud and the graph API fake: friend accounts
// linked to network users, a signed-in player, and recorders of the service's
// callbacks that check they arrive inside update on the test's thread.

#include <memory>
#include <string>
#include <vector>

#include "support/IdentityFixture.h"
#include "identity/FriendsImpl.h"
#include "support/cloud/ProfileService.h"
#include "support/cloud/SessionService.h"
#include "vnt/Friends.h"
#include "vnt/IdentityLevel2.h"
#include "vnt/User.h"

namespace identitytest {

using vnt::Friends;
using vnt::User;

// What one connect reported.
struct ConnectResult {
  // Counters rather than flags, so that a report given twice or both ways shows up in a test.
  int successes = 0;
  int failures = 0;
  // Zero is only a filler; the value means something once failures is above 0.
  Friends::ConnectError error = Friends::ConnectError(0);
  User::SocialNetworkProfile profile;

  bool done() const { return successes + failures > 0; }
  // The callback captures this recorder's address, so the recorder must stay in place until the
  // report has come.
  Friends::ConnectSuccess onSuccess() {
    return [this](User::SocialNetwork, User::SocialNetworkProfile const& p) {
      ++successes;
      profile = p;
    };
  }
  Friends::ConnectFailure onFailure() {
    return [this](User::SocialNetwork, Friends::ConnectError e) {
      ++failures;
      error = e;
    };
  }
};

// What one getFriends reported, checked to arrive inside update.
struct FriendsResult {
  int successes = 0;
  int failures = 0;
  // Once set it stays set, so a single callback outside update is enough to fail the check in
  // getFriends.
  bool outsideUpdate = false;
  Friends::GetFriendsError error = Friends::GetFriendsError(0);
  std::vector<User> users;

  bool done() const { return successes + failures > 0; }
  Friends::GetFriendsSuccess onSuccess() {
    return [this](std::vector<User> const& u) {
      if (!insideUpdate()) outsideUpdate = true;
      ++successes;
      users = u;
    };
  }
  Friends::GetFriendsFailure onFailure() {
    return [this](Friends::GetFriendsError e) {
      if (!insideUpdate()) outsideUpdate = true;
      ++failures;
      error = e;
    };
  }
};

class FriendsFixture : public IdentityFixture {
 protected:
  void SetUp() override {
    IdentityFixture::SetUp();
    setGraphProfile("fb-7", "Flo");
    setGraphFriends({{"fb-1", "Ann"}, {"fb-2", "Bob"}, {"fb-3", "Cid"}});
    m_connected = lang::event::listen(vnt::friends::FriendsImpl::SOCIAL_NETWORK_CONNECTED,
                                      [this](User::SocialNetwork network) { m_connectedEvents.push_back(network); });
  }

  void TearDown() override {
    // Workers of services a test destroyed end before the identity goes.
    EXPECT_TRUE(pumpUntil([] { return vnt::friends::FriendsImpl::instanceCount() == 0; }));
    IdentityFixture::TearDown();
  }

  // The texts go into the JSON unescaped, so an id or name must not contain a quote or a
  // backslash. The same holds for the other setters here.
  void setGraphProfile(std::string const& id, std::string const& name) {
    graph().route("GET", "/graph/me",
                  testsupport::Reply::json(200, "{\"id\":\"" + id + "\",\"name\":\"" + name + "\"}"));
  }

  // Replaces the whole list. A comma goes before each entry but the first, and an empty list gives
  // {"data":[]}.
  void setGraphFriends(std::vector<std::pair<std::string, std::string>> const& friends) {
    std::string data;
    for (auto const& f : friends)
      data += std::string(data.empty() ? "" : ",") + "{\"id\":\"" + f.first + "\",\"name\":\"" + f.second + "\"}";
    graph().route("GET", "/graph/me/friends", testsupport::Reply::json(200, "{\"data\":[" + data + "]}"));
  }

  // An account linked to the network user `uid`, whose public profile has
  // `nickname` and whose network attributes name it `networkName` ("" for none).
  // Returns its public account id.
  std::string addFriendAccount(std::string const& provider, std::string const& uid, std::string const& nickname,
                               std::string const& networkName = std::string()) {
    std::string refreshToken;
    testcloud::AccountRecord const account = m_cloud.identity().createAccount(refreshToken);
    std::string const attributes = networkName.empty() ? "{}" : "{\"name\":\"" + networkName + "\"}";
    // The network's name goes into this profile and the nickname only into the public one below,
    // so a test can tell from which of them a shown name came.
    m_cloud.identity().setProfile(account.accountId, "{\"accountId\":\"" + account.accountId +
                                                         "\",\"publicAccountId\":\"" + account.publicAccountId +
                                                         "\",\"socialNetworks\":[{\"provider\":\"" + provider +
                                                         "\",\"id\":\"" + uid + "\",\"socialAttributes\":" +
                                                         attributes + "}]}");
    // The link leads to the private account id, while the public profile is filed under the public
    // id that is returned.
    testcloud::sessionService(m_cloud).link(provider, uid, account.accountId);
    testcloud::profileService(m_cloud).addPublicProfile(
        account.publicAccountId,
        "{\"publicAccountId\":\"" + account.publicAccountId + "\",\"personal\":{\"nickName\":\"" + nickname + "\"}}");
    return account.publicAccountId;
  }

  std::unique_ptr<vnt::Identity> loggedInIdentity() {
    std::unique_ptr<vnt::Identity> identity = newIdentity();
    // EXPECT rather than ASSERT, because ASSERT can only be used in a function returning void.
    EXPECT_EQ(1, login(*identity).successes);
    return identity;
  }

  static std::vector<User::SocialNetwork> facebookOnly() {
    return std::vector<User::SocialNetwork>(1, User::SOCIAL_NETWORK_FACEBOOK);
  }

  ConnectResult connect(Friends& friends, User::SocialNetwork network = User::SOCIAL_NETWORK_FACEBOOK) {
    // The callbacks write into this local, which is why the pump comes before the return.
    ConnectResult result;
    friends.connect(network, result.onSuccess(), result.onFailure());
    EXPECT_TRUE(pumpUntil([&] { return result.done(); }));
    return result;
  }

  FriendsResult getFriends(Friends& friends) {
    FriendsResult result;
    friends.getFriends(result.onSuccess(), result.onFailure());
    EXPECT_TRUE(pumpUntil([&] { return result.done(); }));
    EXPECT_FALSE(result.outsideUpdate);
    return result;
  }

  size_t requestCount(std::string const& method, std::string const& path) const {
    return m_cloud.requestsTo(method, path).size();
  }

  std::vector<User::SocialNetwork> m_connectedEvents;

 private:
  // Declared after the event list, so it is destroyed before the vector its listener appends to.
  lang::Ptr<lang::event::Link> m_connected;
};

}  // namespace identitytest
