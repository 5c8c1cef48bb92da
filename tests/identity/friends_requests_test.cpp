/*
 * Checks the requests that the lower friends layer sends, by calling it directly and reading back
 * what the cloud received. The calls are synchronous here: when one returns or throws, its
 * requests can be inspected without pumping updates. A social user is registered first, its friend
 * ids are posted next, and the friend query then maps network ids to accounts. Each test starts
 * with a signed-in identity and an empty request log.
 */
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FriendsFixture.h"
#include "vnt/Exception.h"
#include "vnt/FriendsBase.h"
#include "vnt/SocialNetworkUser.h"

namespace identitytest {
namespace {

using vnt::FriendsBase;
using vnt::Social;

char const* const CONNECT = "/identity/2.0/external/connect";
char const* const FRIENDS = "/identity/2.0/friends";

// Builds the network's reply by hand, so a row can leave any attribute empty.
Social::GetUserProfileResponse answer(std::string const& token, std::string const& appId, std::string const& userId,
                                      std::string const& name, std::string const& picture) {
  Social::GetUserProfileResponse response;
  response.accessToken = token;
  response.appId = appId;
  response.user.userId = userId;
  response.user.name = name;
  response.user.profileImageURL = picture;
  return response;
}

class FriendsRequestsTest : public FriendsFixture {
 protected:
  void SetUp() override {
    FriendsFixture::SetUp();
    m_identity = loggedInIdentity();
    m_base.reset(new FriendsBase(m_identity->getIdentityLevel2()));
    // Signing in sends requests of its own; they are cleared so that the counts start at zero.
    m_cloud.clearRequests();
  }
  void TearDown() override {
    // The base works on the identity's second level object, so it is released before the identity.
    m_base.reset();
    m_identity.reset();
    FriendsFixture::TearDown();
  }

  std::string lastBody(char const* method, std::string const& path) const {
    std::vector<testsupport::Request> const sent = m_cloud.requestsTo(method, path);
    return sent.empty() ? "<none>" : sent.back().body;
  }

  std::unique_ptr<vnt::Identity> m_identity;
  std::unique_ptr<FriendsBase> m_base;
};

// An empty attribute is left out of the body entirely: without token and app id, avatarUrl, name
// and userId remain. With none left the object is still sent as {}, and an unknown network value
// gives an empty provider.
TEST_F(FriendsRequestsTest, ConnectBodyListsTheNonEmptyAttributesInKeyOrder) {
  struct Row {
    char const* what;
    User::SocialNetwork network;
    Social::GetUserProfileResponse response;
    char const* body;
  } const rows[] = {
      {"all five", User::SOCIAL_NETWORK_FACEBOOK, answer("tok", "app", "7", "N", "pic"),
       R"({"externalAttributes":{"accessToken":"tok","avatarUrl":"pic","clientId":"app","name":"N","userId":"7"},)"
       R"("provider":"facebook"})"},
      {"no token, no app id", User::SOCIAL_NETWORK_SINA_WEIBO, answer("", "", "7", "N", "pic"),
       R"({"externalAttributes":{"avatarUrl":"pic","name":"N","userId":"7"},"provider":"sinaweibo"})"},
      {"nothing", User::SOCIAL_NETWORK_KAKAO_TALK, answer("", "", "", "", ""),
       R"({"externalAttributes":{},"provider":"kakaotalk"})"},
      {"no network", User::SocialNetwork(9), answer("", "", "7", "", ""),
       R"({"externalAttributes":{"userId":"7"},"provider":""})"},
  };
  for (Row const& row : rows) {
    vnt::SocialNetworkConnectUser const user(row.network, row.response);
    try {
      m_base->registerAccount(user);
    } catch (vnt::Exception const&) {
      // The cloud refuses the incomplete ones; the body is what counts here.
    }
    EXPECT_EQ(row.body, lastBody("POST", CONNECT)) << row.what;
    EXPECT_EQ("application/json", m_cloud.requestsTo("POST", CONNECT).back().header("Content-Type")) << row.what;
  }
}

TEST_F(FriendsRequestsTest, OtherRecordsUpgradeWithAFormOfTheirParameters) {
  m_base->registerAccount(vnt::GamecenterUser("g 1", "Al"));
  // Values are percent-encoded, so the space in "g 1" becomes %20.
  EXPECT_EQ("gameCenterId=g%201&gameCenterAlias=Al", lastBody("POST", "/identity/2.0/gamecenter/upgrade"));
  m_base->registerAccount(vnt::FacebookUser("fbtok"));
  EXPECT_EQ("facebookAccessToken=fbtok", lastBody("POST", "/identity/2.0/facebook/upgrade"));
  m_base->registerAccount(vnt::SinaWeiboUser("swtok"));
  EXPECT_EQ("sinaweiboAccessToken=swtok", lastBody("POST", "/identity/2.0/sinaweibo/upgrade"));
}

TEST_F(FriendsRequestsTest, SendFriendsRegistersFirstThenPostsTheIdsInOrder) {
  vnt::SocialNetworkConnectUser const user(User::SOCIAL_NETWORK_FACEBOOK, answer("t", "", "fb-7", "", ""));
  // With no ids the registration still goes out, but the friend list request is skipped.
  m_base->sendFriends(user, {});
  EXPECT_EQ(1u, requestCount("POST", CONNECT));
  EXPECT_EQ(0u, requestCount("POST", FRIENDS));

  m_cloud.clearRequests();
  m_base->sendFriends(user, {"c", "b", "a"});
  std::vector<testsupport::Request> const sent = m_cloud.requests();
  // The log is in order of arrival, so index 0 and 1 prove that the registration came before the
  // list.
  ASSERT_EQ(2u, sent.size());
  EXPECT_EQ(CONNECT, sent[0].path);
  EXPECT_EQ(FRIENDS, sent[1].path);
  // The ids stay in the caller's order, c, b, a, without sorting, and the provider follows them.
  EXPECT_EQ("networkId=c&networkId=b&networkId=a&networkProvider=facebook", sent[1].body);
}

TEST_F(FriendsRequestsTest, FailedRegistrationSendsNoListAndCarriesTheStatus) {
  m_cloud.inject(testcloud::Fault("POST", CONNECT).fail(503).beforeRoute());
  vnt::SocialNetworkConnectUser const user(User::SOCIAL_NETWORK_FACEBOOK, answer("t", "", "fb-7", "", ""));
  try {
    m_base->sendFriends(user, {"a"});
    FAIL() << "no exception";
  } catch (vnt::Exception const& e) {
    EXPECT_EQ(503, e.getStatus());
  }
  // The exception leaves sendFriends before its second step, so no ids are posted for a user who
  // isn't registered.
  EXPECT_EQ(0u, requestCount("POST", FRIENDS));
}

TEST_F(FriendsRequestsTest, GetFriendsMapsNetworkIdsToAccounts) {
  std::string const ann = addFriendAccount("facebook", "fb-1", "Annie");
  // A friend on another network, who must not show up in a query for Facebook.
  addFriendAccount("kakaotalk", "k-1", "Kay");
  vnt::SocialNetworkConnectUser const user(User::SOCIAL_NETWORK_FACEBOOK, answer("t", "", "fb-7", "", ""));
  // fb-9 belongs to no account, so the map below has an entry for fb-1 alone.
  m_base->sendFriends(user, {"fb-1", "fb-9"});
  std::map<std::string, std::string> const ids = m_base->getFriends(user, "cid");
  EXPECT_EQ((std::map<std::string, std::string>{{"fb-1", ann}}), ids);
  EXPECT_EQ("networkProvider=facebook&clientId=cid", m_cloud.requestsTo("GET", FRIENDS).back().query);
}

}  // namespace
}  // namespace identitytest
