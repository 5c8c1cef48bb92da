/*
 * Drives the identity's social login, unregister, profile lookup, nickname check and token fetch
 * against the test cloud and the graph fake, and checks both the requests sent and the answers the
 * game hears. A test usually scripts a reply or injects a fault, starts a call, pumps updates
 * until the answer is in and then reads the cloud's request log. The extra Application::update
 * calls after many waits give a second or stray answer the chance to appear. Tests that destroy
 * the identity wait for the implementation count to reach zero first, so that no worker is left to
 * produce a late answer.
 */
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/IdentityFixture.h"
#include "identity/IdentityImpl.h"
#include "identity/SocialNetworkLoginProvider.h"
#include "support/cloud/CloudIdentity.h"
#include "support/cloud/ProfileService.h"
#include "support/ThrowingLog.h"
#include "vnt/AccountUUID.h"
#include "vnt/Exception.h"
#include "vnt/Tokens.h"
#include "vnt/User.h"
#include "vnt/UserProfile.h"

namespace identitytest {
namespace {

using testsupport::ThrowingLog;
using vnt::Identity;

// Gives each test a network user, fb-7, on the graph fake. The user id expected in the
// authentication requests comes from this reply, and a test that needs another answer routes the
// same path again.
class SocialLoginTest : public IdentityFixture {
 protected:
  void SetUp() override {
    IdentityFixture::SetUp();
    graph().route("GET", "/graph/me", testsupport::Reply::json(200, "{\"id\":\"fb-7\",\"name\":\"Flo\"}"));
  }

  std::vector<testsupport::Request> requestsTo(std::string const& path) const { return m_cloud.requestsTo("POST", path); }
};

TEST_F(SocialLoginTest, FacebookLoginLinksTheNetworkAndRegistersTheGuestOnThisDevice) {
  std::unique_ptr<Identity> identity = newIdentity();
  // The guest login comes first so that there is an unregistered account for the network login to
  // upgrade; the ids read next are the baseline for that.
  ASSERT_EQ(1, login(*identity, Identity::LOGIN_GUEST).successes);
  std::string const sharedId = identity->getSharedAccountId();
  std::string const uuidBefore = vnt::getAccountUUID();

  LoginResult const result = login(*identity, Identity::LOGIN_FACEBOOK);
  ASSERT_EQ(1, result.successes) << result.message;

  std::vector<testsupport::Request> const auth = requestsTo("/identity/2.0/external/auth");
  ASSERT_EQ(1u, auth.size());
  util::JSON body;
  body.parse(auth[0].body);
  EXPECT_EQ("facebook", body.getString("provider"));
  // The attributes are compared as compact text, so the order of the keys matters as well as their
  // values.
  EXPECT_EQ("{\"accessToken\":\"...\",\"userId\":\"fb-7\"}", body.get("externalAttributes").toString(false));
  // The link is made from within the guest's session, so the request has to carry an access token.
  EXPECT_FALSE(auth[0].header("X-Access-Token").empty());

  EXPECT_EQ(Identity::USER_REGISTERED, identity->getStatus());
  // The shared id survives the upgrade while the status changes: the guest was registered, not
  // replaced by another account.
  EXPECT_EQ(sharedId, identity->getSharedAccountId());
  EXPECT_EQ(vnt::User::SOCIAL_NETWORK_FACEBOOK, identity->getUserProfile().getLoggedInSocialNetwork().socialNetwork);
  // Same account, guest before and registered after: a new account UUID.
  EXPECT_NE(uuidBefore, vnt::getAccountUUID());
  // A later identity logs in from the stored token, so storage must hold the same one as memory
  // after the upgrade.
  EXPECT_EQ(identity->getIdentityBase()->getRefreshTokenValue(), stored("VelkoIdentityRefreshToken"));

  // A login into an account that is already registered keeps the UUID.
  std::string const uuidAfter = vnt::getAccountUUID();
  ASSERT_EQ(1, login(*identity, Identity::LOGIN_FACEBOOK).successes);
  EXPECT_EQ(uuidAfter, vnt::getAccountUUID());
}

TEST_F(SocialLoginTest, AvatarThatCannotBeFetchedNeitherFailsTheLoginNorSplitsItsResults) {
  std::unique_ptr<Identity> identity = newIdentity();
  ASSERT_EQ(1, login(*identity, Identity::LOGIN_GUEST).successes);
  std::string const accountId = identity->getUserProfile().getAccountId();
  util::JSON profile;
  // The profile stored by the guest login serves as the template, so only the image list differs
  // from what the cloud issued.
  profile.parse(stored("CloudUserProfile_default"));
  util::JSON asset;
  // The cloud has no such file, so the download fails while the profile that names it is perfectly
  // valid.
  asset["url"] = m_cloud.url("/files/missing.png");
  asset["hash"] = std::string("h");
  asset["dimension"] = 64;
  asset["size"] = 10;
  profile["personal"]["imageAssets"] = std::vector<util::JSON>{asset};
  // Put back on the server, so that the profile read during the next login is the one naming the
  // missing picture.
  m_cloud.identity().setProfile(accountId, profile.toString(false));

  LoginResult const result = login(*identity, Identity::LOGIN_FACEBOOK);
  ASSERT_EQ(1, result.successes) << result.message;
  EXPECT_EQ(Identity::USER_REGISTERED, identity->getStatus());
  // The profile and the tokens of this login are both kept.
  EXPECT_EQ(identity->getIdentityBase()->getRefreshTokenValue(), stored("VelkoIdentityRefreshToken"));
  // The address in the stored profile shows that the new version was saved although its picture
  // was not, and the network's name shows that the link was saved with it.
  EXPECT_NE(std::string::npos, stored("CloudUserProfile_default").find("missing.png"));
  EXPECT_NE(std::string::npos, stored("CloudUserProfile_default").find("facebook"));
}

TEST_F(SocialLoginTest, RefusedNetworkAnswersFailOnceWithCodeFiveAndNoLoginError) {
  // The two ways in which the network's answer is unusable: an HTTP error with a valid body, and a
  // success whose body does not parse.
  for (int status : {500, 200}) {
    SCOPED_TRACE(status);
    graph().route("GET", "/graph/me", testsupport::Reply::json(status, status == 200 ? "[not json" : "{}"));
    int loginErrors = 0;
    // Declared inside the loop, as is the counter, so each status is judged on its own events.
    lang::Ptr<lang::event::Link> link = lang::event::listen(vnt::identity::Events::CIRRANT_LOGIN_ERROR,
                                                            [&](int) { ++loginErrors; });
    std::unique_ptr<Identity> identity = newIdentity();
    LoginResult const result = login(*identity, Identity::LOGIN_SINA_WEIBO);
    for (int i = 0; i < 3; ++i) vnt::Application::update();
    EXPECT_EQ(1, result.failures);
    EXPECT_EQ(Identity::ERROR_OTHER, result.code);
    EXPECT_EQ("Failed to login", result.message);
    // The failure goes to the caller alone and the general login error event stays silent.
    EXPECT_EQ(0, loginErrors);
    EXPECT_TRUE(requestsTo("/identity/2.0/external/auth").empty());
    // The network is asked before the cloud: without a usable profile neither an authentication
    // nor even a session login goes out.
    EXPECT_TRUE(sessionRequests().empty());
  }
}

TEST_F(SocialLoginTest, RefusedAuthenticationFailsWithCodeFive) {
  m_cloud.inject(testcloud::Fault("POST", "/identity/2.0/external/auth").fail(403).beforeRoute());
  std::unique_ptr<Identity> identity = newIdentity();
  LoginResult const result = login(*identity, Identity::LOGIN_KAKAO_TALK);
  EXPECT_EQ(1, result.failures);
  EXPECT_EQ(Identity::ERROR_OTHER, result.code);
  EXPECT_EQ("Failed to login", result.message);
  std::vector<testsupport::Request> const auth = requestsTo("/identity/2.0/external/auth");
  // Exactly one request also means that a 403 is not tried again.
  ASSERT_EQ(1u, auth.size());
}

// A social login refused after a newer login call was made answers its own call,
// not the newer one.
TEST_F(SocialLoginTest, RefusalOfAnOverlappedSocialLoginAnswersItsOwnCall) {
  std::unique_ptr<Identity> identity = newIdentity();
  // Logging in beforehand leaves the authentication as the next request to the cloud, so waiting
  // for one more request below is enough to know that it is out.
  ASSERT_EQ(1, login(*identity).successes);
  m_cloud.route("POST", "/identity/2.0/external/auth", [](testsupport::Request const&) {
    // The refusal is held for 150 ms, which leaves time for the second login call to be made while
    // the first is still open.
    return testcloud::errorReply(403, "refused").after(std::chrono::milliseconds(150));
  });
  LoginResult social;
  LoginResult automatic;
  size_t const before = m_cloud.requests().size();
  identity->login(Identity::LOGIN_KAKAO_TALK, social.onSuccess(), social.onFailure());
  ASSERT_TRUE(m_cloud.waitForRequests(before + 1));
  identity->login(Identity::LOGIN_AUTO, automatic.onSuccess(), automatic.onFailure());
  // Waits for both calls, since they may be answered in either order.
  ASSERT_TRUE(pumpUntil([&] { return social.done() && automatic.done(); }));
  for (int i = 0; i < 3; ++i) vnt::Application::update();
  EXPECT_EQ(1, social.failures);
  EXPECT_EQ(Identity::ERROR_OTHER, social.code);
  EXPECT_EQ(1, automatic.successes);
  // A refusal delivered to whichever call is newest would be counted here.
  EXPECT_EQ(0, automatic.failures);
}

TEST_F(SocialLoginTest, LoggedOutNetworkIsLoggedInAgainFirst) {
  // Starts from a signed-out network, so the login can only succeed by signing in to it again.
  vnt::Social::getInstance()->logout(vnt::Social::SERVICE_FACEBOOK);
  std::unique_ptr<Identity> identity = newIdentity();
  ASSERT_EQ(1, login(*identity, Identity::LOGIN_FACEBOOK).successes);
  EXPECT_TRUE(vnt::Social::getInstance()->isLoggedIn(vnt::Social::SERVICE_FACEBOOK));
  // Logging out of the identity logs out of the network it signed in with.
  identity->logout();
  EXPECT_FALSE(vnt::Social::getInstance()->isLoggedIn(vnt::Social::SERVICE_FACEBOOK));
}

TEST_F(SocialLoginTest, DestroyingTheIdentityDuringASocialLoginDropsTheResult) {
  // Holds the authentication long enough for the block below to end while it is still open.
  m_cloud.inject(testcloud::Fault("POST", "/identity/2.0/external/auth").delay(std::chrono::milliseconds(150)));
  LoginResult result;
  {
    std::unique_ptr<Identity> identity = newIdentity();
    identity->login(Identity::LOGIN_FACEBOOK, result.onSuccess(), result.onFailure());
    ASSERT_TRUE(m_cloud.waitForRequests(2));  // the session login, then the held authentication
    ASSERT_EQ(1u, requestsTo("/identity/2.0/external/auth").size());
  }
  // Only when the implementation is gone can nothing more be queued. The updates after it would
  // deliver an answer that was already waiting.
  EXPECT_TRUE(pumpUntil([] { return vnt::identity::IdentityImpl::instanceCount() == 0; }));
  for (int i = 0; i < 3; ++i) vnt::Application::update();
  EXPECT_FALSE(result.done());
}

// The login's avatar download is its last exchange: held, it neither keeps the
// implementation alive nor reaches the game once the identity is gone.
TEST_F(SocialLoginTest, DestroyingTheIdentityDuringTheLoginsAvatarDownloadEndsItAtOnce) {
  LoginResult result;
  // Declared outside the block because the destructor runs at the closing brace; it is set again
  // just before that, so the logins are not timed.
  auto start = std::chrono::steady_clock::now();
  {
    std::unique_ptr<Identity> identity = newIdentity();
    ASSERT_EQ(1, login(*identity, Identity::LOGIN_GUEST).successes);
    // Attached after the guest login, which therefore had no picture to fetch. The download that
    // is held belongs to the Facebook login.
    testsupport::addMissingAvatar(m_cloud, identity->getUserProfile().getAccountId());
    // 60 seconds is far above both limits below, so the test can only pass if the download is
    // abandoned and not waited for.
    m_cloud.inject(testcloud::Fault("GET", "/files/missing.png").delay(std::chrono::seconds(60)));
    identity->login(Identity::LOGIN_FACEBOOK, result.onSuccess(), result.onFailure());
    ASSERT_TRUE(pumpUntil([&] { return m_cloud.requestsTo("GET", "/files/missing.png").size() == 1; }));
    start = std::chrono::steady_clock::now();
  }
  // The first limit covers the destructor alone; the one after the pump also covers the end of the
  // implementation.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(pumpUntil([] { return vnt::identity::IdentityImpl::instanceCount() == 0; }));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  for (int i = 0; i < 3; ++i) vnt::Application::update();
  EXPECT_FALSE(result.done());
}

// The provider on its own: what it sends for unusual network answers.
TEST_F(SocialLoginTest, ProviderSendsOnlyTheNetworkFactsItHas) {
  // Each row pairs a reply of the network with the provider and the attributes that must be sent
  // for it. A reply without an id leaves userId out altogether instead of sending it empty.
  struct Row {
    Identity::LoginMethod method;
    char const* graphReply;
    char const* provider;
    char const* attributes;
    bool accepted;  // by the test cloud, which needs a provider and a user id
  } const rows[] = {
      {Identity::LOGIN_FACEBOOK, "{\"id\":\"fb-7\"}", "facebook", "{\"accessToken\":\"...\",\"userId\":\"fb-7\"}",
       true},
      {Identity::LOGIN_FACEBOOK, "{\"name\":\"No Id\"}", "facebook", "{\"accessToken\":\"...\"}", false},
      // A method without a network still goes to the facade, as service 0.
      {Identity::LOGIN_AUTO, "{\"id\":\"x\"}", "", "{\"accessToken\":\"...\",\"userId\":\"x\"}", false},
  };
  std::unique_ptr<Identity> identity = newIdentity();
  ASSERT_EQ(1, login(*identity).successes);
  // Built directly on the session of a logged-in identity, so the answers come straight from the
  // provider and not through Identity::login.
  vnt::SocialNetworkLoginProvider provider(identity->getIdentityLevel2(), vnt::Social::getInstance());
  for (Row const& row : rows) {
    SCOPED_TRACE(row.graphReply);
    // Emptied for each row, so that one request in the log means one request for this row.
    m_cloud.clearRequests();
    graph().route("GET", "/graph/me", testsupport::Reply::json(200, row.graphReply));
    // Atomics, so the completion may run on another thread than the one that waits.
    std::atomic<int> calls(0);
    std::atomic<bool> ok(false);
    provider.login(row.method, [&](bool o, vnt::Tokens const& tokens) {
      // ok is written before the counter goes up. The wait watches the counter, so ok is final
      // once the wait ends.
      ok = o && !tokens.getAccessToken().empty();
      ++calls;
    });
    ASSERT_TRUE(pumpUntil([&] { return calls.load() > 0; }));
    std::vector<testsupport::Request> const auth = requestsTo("/identity/2.0/external/auth");
    ASSERT_EQ(1u, auth.size());
    util::JSON body;
    body.parse(auth[0].body);
    EXPECT_EQ(row.provider, body.getString("provider"));
    EXPECT_EQ(row.attributes, body.get("externalAttributes").toString(false));
    EXPECT_EQ(row.accepted, ok.load());
    EXPECT_EQ(1, calls.load());
  }

  // Failures before the request end silently without a completion.
  graph().route("GET", "/graph/me", testsupport::Reply::json(500, "{}"));
  m_cloud.clearRequests();
  // An empty completion is accepted too, and the refused profile keeps the authentication from
  // going out.
  provider.login(Identity::LOGIN_FACEBOOK, vnt::SocialNetworkLoginProvider::Completion());
  EXPECT_TRUE(requestsTo("/identity/2.0/external/auth").empty());

  // Both arguments are required, and the constructor itself refuses a null one.
  EXPECT_THROW((void)vnt::SocialNetworkLoginProvider(nullptr, vnt::Social::getInstance()), vnt::Exception);
  EXPECT_THROW((void)vnt::SocialNetworkLoginProvider(identity->getIdentityLevel2(), nullptr), vnt::Exception);
}

class AccountRequestsTest : public SocialLoginTest {};

TEST_F(AccountRequestsTest, UnregisterWithoutANetworkSendsNothingAndLogsOut) {
  std::unique_ptr<Identity> identity = newIdentity();
  ASSERT_EQ(1, login(*identity).successes);
  int successes = 0;
  // Adds 1 inside update and 100 outside it, so the expected total of 1 checks the place and the
  // number of calls at once: two good calls would give 2, one misplaced call 100.
  identity->unregister([&]() { successes += insideUpdate() ? 1 : 100; }, [](int, std::string const&) { FAIL(); });
  ASSERT_TRUE(pumpUntil([&] { return successes > 0; }));
  EXPECT_EQ(1, successes);
  EXPECT_FALSE(identity->isLoggedIn());
  // This account was never linked to a network, so there is nothing to remove or disconnect and
  // the logout is the whole effect.
  EXPECT_TRUE(requestsTo("/identity/2.0/external/remove").empty());
  EXPECT_TRUE(requestsTo("/identity/2.0/external/disconnect").empty());
}

TEST_F(AccountRequestsTest, UnregisterUnlinksTheNetworkThenLogsOut) {
  std::unique_ptr<Identity> identity = newIdentity();
  ASSERT_EQ(1, login(*identity, Identity::LOGIN_FACEBOOK).successes);
  bool done = false;
  identity->unregister([&]() { done = true; }, [](int, std::string const&) { FAIL(); });
  ASSERT_TRUE(pumpUntil([&] { return done; }));
  std::vector<testsupport::Request> const removed = requestsTo("/identity/2.0/external/remove");
  std::vector<testsupport::Request> const disconnected = requestsTo("/identity/2.0/external/disconnect");
  // Unlinking takes two exchanges, remove and then disconnect, each naming the network in a form
  // body.
  ASSERT_EQ(1u, removed.size());
  ASSERT_EQ(1u, disconnected.size());
  EXPECT_EQ("provider=facebook", removed[0].body);
  EXPECT_EQ("provider=facebook", disconnected[0].body);
  EXPECT_FALSE(identity->isLoggedIn());
  // The device's own session with the network ends as well, not only the link held by the cloud.
  EXPECT_FALSE(vnt::Social::getInstance()->isLoggedIn(vnt::Social::SERVICE_FACEBOOK));
}

TEST_F(AccountRequestsTest, FailedUnregisterKeepsThePlayerLoggedIn) {
  std::unique_ptr<Identity> identity = newIdentity();
  ASSERT_EQ(1, login(*identity, Identity::LOGIN_FACEBOOK).successes);
  m_cloud.inject(testcloud::Fault("POST", "/identity/2.0/external/remove").fail(403, "no").beforeRoute());
  int code = 0;
  std::string message;
  identity->unregister([]() { FAIL(); }, [&](int c, std::string const& m) { code = c, message = m; });
  // Zero stands for no answer yet, which works because the expected error code is not zero.
  ASSERT_TRUE(pumpUntil([&] { return code != 0; }));
  EXPECT_EQ(Identity::ERROR_ACCOUNT_INVALID, code);
  // The 403 is turned into an error code of the identity, while the reply's body reaches the game
  // unchanged.
  EXPECT_EQ("{\"error\":\"no\"}", message);
  // The remove exchange comes first and its failure stops the sequence, so neither the disconnect
  // nor the logout follows.
  EXPECT_TRUE(requestsTo("/identity/2.0/external/disconnect").empty());
  EXPECT_TRUE(identity->isLoggedIn());
}

// The game switches accounts while an unregister's first exchange is out: its
// repeat after a 401 would unlink the other account's network, and the report
// would log that account out. It fails instead, and the other account stays.
TEST_F(AccountRequestsTest, UnregisterGoesOutOnlyUnderTheAccountOfItsCall) {
  std::unique_ptr<Identity> identity = newIdentity();
  ASSERT_EQ(1, login(*identity, Identity::LOGIN_FACEBOOK).successes);
  std::string const player = identity->getUserProfile().getAccountId();
  // The 401 is what would normally lead to a renewed token and a repeat. It is held for two
  // seconds so that the account can be switched before it arrives.
  m_cloud.inject(testcloud::Fault("POST", "/identity/2.0/external/remove")
                     .fail(401)
                     .beforeRoute()
                     .delay(std::chrono::milliseconds(2000)));
  int code = 0;
  int calls = 0;
  identity->unregister([&]() { ++calls; }, [&](int c, std::string const&) { ++calls, code = c; });
  // The logout must not come before the request is out, or the test would not cover a switch in
  // the middle of an exchange.
  ASSERT_TRUE(pumpUntil([&] { return requestsTo("/identity/2.0/external/remove").size() == 1; }));
  identity->logout();
  // With the stored refresh token the next login would resume the same account; emptying it makes
  // the cloud create another.
  vnt::storage::SecureStorage().set("VelkoIdentityRefreshToken", "");
  ASSERT_EQ(1, login(*identity).successes);
  ASSERT_NE(player, identity->getUserProfile().getAccountId());
  // Checks the timing the test depends on: an answer before the switch was complete would prove
  // nothing about it.
  ASSERT_EQ(0, calls) << "the switch took longer than the held exchange";

  ASSERT_TRUE(pumpUntil([&] { return calls > 0; }));
  for (int i = 0; i < 5; ++i) vnt::Application::update();
  EXPECT_EQ(1, calls);
  EXPECT_EQ(Identity::ERROR_OTHER, code);
  // Still the single request from before the switch, so the 401 was not followed by a repeat under
  // the new account.
  EXPECT_EQ(1u, requestsTo("/identity/2.0/external/remove").size());
  EXPECT_TRUE(requestsTo("/identity/2.0/external/disconnect").empty());
  EXPECT_TRUE(identity->isLoggedIn());
}

// The same switch while the unregister's last exchange is answered: the first
// account's network is unlinked and the call succeeds, but the account signed in
// when the report arrives is not the one unregistered and stays signed in.
TEST_F(AccountRequestsTest, UnregisterAnsweredAfterASwitchLeavesTheOtherAccountSignedIn) {
  std::unique_ptr<Identity> identity = newIdentity();
  ASSERT_EQ(1, login(*identity, Identity::LOGIN_FACEBOOK).successes);
  std::string const player = identity->getUserProfile().getAccountId();
  // This fault only delays. The exchange itself succeeds, so the unregister is complete on the
  // server when its answer arrives.
  m_cloud.inject(testcloud::Fault("POST", "/identity/2.0/external/disconnect").delay(std::chrono::milliseconds(2000)));
  int successes = 0;
  int failures = 0;
  identity->unregister([&]() { ++successes; }, [&](int, std::string const&) { ++failures; });
  // The disconnect being out means that the remove was already answered, under the first account.
  ASSERT_TRUE(pumpUntil([&] { return requestsTo("/identity/2.0/external/disconnect").size() == 1; }));
  identity->logout();
  vnt::storage::SecureStorage().set("VelkoIdentityRefreshToken", "");
  ASSERT_EQ(1, login(*identity).successes);
  std::string const other = identity->getUserProfile().getAccountId();
  ASSERT_NE(player, other);
  // As in the test before, the switch has to be over while the reply is still held.
  ASSERT_EQ(0, successes + failures) << "the switch took longer than the held exchange";

  ASSERT_TRUE(pumpUntil([&] { return successes + failures > 0; }));
  for (int i = 0; i < 5; ++i) vnt::Application::update();
  EXPECT_EQ(1, successes);
  EXPECT_EQ(0, failures);
  EXPECT_TRUE(identity->isLoggedIn());
  // Comparing the id as well rules out that the account was logged out and replaced by a third
  // one.
  EXPECT_EQ(other, identity->getUserProfile().getAccountId());
}

TEST_F(AccountRequestsTest, OtherPlayersProfilesArriveAsUsers) {
  testcloud::profileService(m_cloud).addPublicProfile(
      "pub-9", "{\"publicAccountId\":\"pub-9\",\"personal\":{\"nickName\":\"Nine\"}}");
  std::unique_ptr<Identity> identity = newIdentity();
  ASSERT_EQ(1, login(*identity).successes);
  std::vector<vnt::User> users;
  bool done = false;
  identity->getUserProfiles({"pub-9", "unknown"}, [&](std::vector<vnt::User> const& u) { users = u, done = true; },
                            [](int, std::string const&) { FAIL(); });
  ASSERT_TRUE(pumpUntil([&] { return done; }));
  // Two ids were asked for and one user comes back: an id the cloud does not know is left out and
  // does not fail the call.
  ASSERT_EQ(1u, users.size());
  EXPECT_EQ("pub-9", users[0].getAccountId());
  // The nickname of the public profile arrives as the user's global name.
  EXPECT_EQ("Nine", users[0].getName(vnt::User::TYPE_GLOBAL));

  m_cloud.inject(testcloud::Fault("POST", "/identity/2.0/profile/search").fail(500, "down").beforeRoute());
  int status = 0;
  identity->getUserProfiles({"pub-9"}, [](std::vector<vnt::User> const&) { FAIL(); },
                            [&](int s, std::string const&) { status = s; });
  ASSERT_TRUE(pumpUntil([&] { return status != 0; }));
  // Here the failure carries the HTTP status itself, unlike unregister, which reports one of the
  // identity's error codes.
  EXPECT_EQ(500, status);
}

// A request whose worker is left by an exception of no std type (here thrown by
// a game's log listener as the reply comes in) still answers once, and the
// player stays logged in.
TEST_F(AccountRequestsTest, ARequestFailingWithAnExceptionOfNoStdTypeAnswersOnce) {
  std::unique_ptr<Identity> identity = newIdentity();
  // A Facebook login, because unregister sends no request without a linked network and would then
  // have no reply to fail on.
  ASSERT_EQ(1, login(*identity, Identity::LOGIN_FACEBOOK).successes);
  std::vector<std::string> answers;
  // Successes are recorded through this as well, so a wrong kind of answer appears in the
  // comparison instead of going unnoticed.
  auto const failed = [&answers](std::string const& what) { answers.push_back(what); };
  struct Row {
    char const* what;
    std::function<void()> call;
    // The code and the message joined by a blank where the callback has both; the nickname check
    // reports a message only.
    std::string answer;
  };
  Row const rows[] = {
      {"profiles",
       [&] {
         identity->getUserProfiles({"pub-9"}, [&](std::vector<vnt::User> const&) { failed("success"); },
                                   [&](int s, std::string const& m) { failed(std::to_string(s) + " " + m); });
       },
       "-1 Unknown exception"},
      {"nickname",
       [&] {
         identity->validateNickname("Flo", true, [&](bool, std::string const&) { failed("success"); },
                                    [&](std::string const& m) { failed(m); });
       },
       "Unknown exception"},
      {"unregister",
       [&] {
         identity->unregister([&] { failed("success"); },
                              [&](int c, std::string const& m) { failed(std::to_string(c) + " " + m); });
       },
       std::to_string(Identity::ERROR_OTHER) + " Unknown exception"},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.what);
    answers.clear();
    {
      // Throws when a record containing the reply's prefix is logged. The block limits it to this
      // one call, so the updates afterwards run without it.
      testsupport::ThrowingLog throwing("Response: ", ThrowingLog::GAME_FAILURE);
      row.call();
      ASSERT_TRUE(pumpUntil([&] { return !answers.empty(); }));
      // Without this check a row could pass on some other failure, with the exception never
      // thrown.
      EXPECT_TRUE(throwing.thrown());
    }
    for (int i = 0; i < 5; ++i) vnt::Application::update();
    // Comparing the whole list checks the text and the count together; a second answer would make
    // it longer.
    EXPECT_EQ(std::vector<std::string>{row.answer}, answers);
    EXPECT_TRUE(identity->isLoggedIn());
  }
}

// A request that fails, and whose failure's log record a game's listener throws
// from, still answers once.
TEST_F(AccountRequestsTest, ARequestWhoseFailureRecordThrowsAnswersOnce) {
  std::unique_ptr<Identity> identity = newIdentity();
  ASSERT_EQ(1, login(*identity, Identity::LOGIN_FACEBOOK).successes);
  std::vector<std::string> answers;
  auto const answered = [&answers](std::string const& what) { answers.push_back(what); };
  // Two listeners play different parts: this one makes the call fail with a standard exception,
  // and the next one throws while that failure is being logged.
  std::unique_ptr<testsupport::ThrowingLog> failing;  // the failure itself
  std::unique_ptr<testsupport::ThrowingLog> throwing;
  auto const stdFailure = [&failing] {
    failing.reset(new testsupport::ThrowingLog("Response: ", ThrowingLog::LENGTH_ERROR));
  };
  struct Row {
    char const* what;
    // Sets up the failure for the row. Two rows use the throwing listener, the nickname check an
    // HTTP 500 from the cloud.
    std::function<void()> fail;
    // Text of the log record written for the failure, from which the second listener throws.
    char const* record;
    std::function<void()> call;
  };
  Row const rows[] = {
      {"profiles", stdFailure, "getUserProfiles error",
       [&] {
         identity->getUserProfiles({"pub-9"}, [&](std::vector<vnt::User> const&) { answered("success"); },
                                   [&](int, std::string const&) { answered("failure"); });
       }},
      {"nickname",
       [this] {
         m_cloud.inject(testcloud::Fault("POST", "/identity/2.0/profile/nickname/validate").fail(500).beforeRoute());
       },
       "validateNicknameRequest error",
       [&] {
         identity->validateNickname("Flo", true, [&](bool, std::string const&) { answered("success"); },
                                    [&](std::string const&) { answered("failure"); });
       }},
      {"unregister", stdFailure, "unregisterRequest error",
       [&] {
         identity->unregister([&] { answered("success"); }, [&](int, std::string const&) { answered("failure"); });
       }},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.what);
    answers.clear();
    row.fail();
    throwing.reset(new testsupport::ThrowingLog(row.record, ThrowingLog::GAME_FAILURE));
    row.call();
    // The record follows the answer.
    ASSERT_TRUE(pumpUntil([&] { return !answers.empty() && throwing->thrown(); }));
    throwing.reset();
    // Both listeners are gone before the next row, which sets up its own pair.
    failing.reset();
    for (int i = 0; i < 5; ++i) vnt::Application::update();
    EXPECT_EQ(std::vector<std::string>{"failure"}, answers);
    EXPECT_TRUE(identity->isLoggedIn());
  }
}

TEST_F(AccountRequestsTest, NicknameCheckReportsTheServersVerdict) {
  std::unique_ptr<Identity> identity = newIdentity();
  ASSERT_EQ(1, login(*identity).successes);
  struct Row {
    char const* nickname;
    bool checkUnique;
    bool valid;
    char const* message;
    char const* sent;
  } const rows[] = {
      {"Flo", false, true, "", "nickname=Flo&checkUnique=false"},
      {"ab", true, false, "Nickname is too short", "nickname=ab&checkUnique=true"},
  };
  for (Row const& row : rows) {
    bool answered = false;
    // Starts as the opposite of the expected verdict, and the message as a text no reply has, so a
    // callback that failed to pass them on would be noticed.
    bool valid = !row.valid;
    std::string message = "unset";
    identity->validateNickname(row.nickname, row.checkUnique,
                               [&](bool v, std::string const& m) { answered = true, valid = v, message = m; },
                               [](std::string const&) { FAIL(); });
    ASSERT_TRUE(pumpUntil([&] { return answered; }));
    EXPECT_EQ(row.valid, valid) << row.nickname;
    EXPECT_EQ(row.message, message);
    // The log keeps the requests of earlier rows, so the last entry is the one for this row.
    EXPECT_EQ(row.sent, requestsTo("/identity/2.0/profile/nickname/validate").back().body);
  }

  // A reply without "isValid" is a refusal with the reply's message; one that is
  // not JSON is a failure.
  for (char const* reply : {"{\"validationMsg\":\"hm\"}", "nope"}) {
    m_cloud.route("POST", "/identity/2.0/profile/nickname/validate",
                  [reply](testsupport::Request const&) { return testcloud::jsonReply(200, reply); });
    bool answered = false;
    // Starts as true, so the refusal below has to come from the callback.
    bool valid = true;
    std::string message;
    std::string failure;
    identity->validateNickname("Flo", false, [&](bool v, std::string const& m) { answered = true, valid = v, message = m; },
                               [&](std::string const& m) { answered = true, failure = m; });
    ASSERT_TRUE(pumpUntil([&] { return answered; }));
    // The conversion to a string makes this a comparison of the text and not of two pointers.
    if (std::string(reply) == "nope") {
      EXPECT_FALSE(failure.empty());
    } else {
      EXPECT_FALSE(valid);
      EXPECT_EQ("hm", message);
    }
  }
}

TEST_F(AccountRequestsTest, FetchAccessTokenLogsInWhenNeeded) {
  std::unique_ptr<Identity> identity = newIdentity();
  std::string token;
  // A call outside update stores a text that cannot equal the access token, so the comparison
  // below fails on it.
  identity->fetchAccessToken([&](std::string t) { token = insideUpdate() ? t : "outside update"; },
                             [](Identity::ErrorCode, std::string const&) { FAIL(); });
  ASSERT_TRUE(pumpUntil([&] { return !token.empty(); }));
  EXPECT_EQ(identity->getAccessToken(), token);
  // The identity had not logged in before, so the fetch itself must have made this one session
  // login.
  EXPECT_EQ(1u, sessionRequests().size());

  // Without a success callback nothing is started.
  identity->logout();
  // After the logout a fetch would need a new session login, so an unchanged count shows that
  // nothing was started.
  identity->fetchAccessToken(Identity::AccessTokenSuccess(), [](Identity::ErrorCode, std::string const&) { FAIL(); });
  for (int i = 0; i < 3; ++i) vnt::Application::update();
  EXPECT_EQ(1u, sessionRequests().size());

  m_cloud.inject(testcloud::Fault("POST", sessionPath()).fail(403, "refused").beforeRoute());
  int code = 0;
  identity->fetchAccessToken([](std::string) { FAIL(); }, [&](Identity::ErrorCode c, std::string const&) { code = c; });
  ASSERT_TRUE(pumpUntil([&] { return code != 0; }));
  // A refused session login reaches the caller of the fetch as a code of its own, the same one a
  // refused unregister gives.
  EXPECT_EQ(Identity::ERROR_ACCOUNT_INVALID, code);

  // So is one whose failure's log record a game's listener throws from.
  m_cloud.inject(testcloud::Fault("POST", sessionPath()).fail(403, "refused").beforeRoute());
  testsupport::ThrowingLog throwing("Exception on identity getAccessToken", ThrowingLog::GAME_FAILURE);
  code = 0;
  identity->fetchAccessToken([](std::string) { FAIL(); }, [&](Identity::ErrorCode c, std::string const&) { code = c; });
  // Waits for the throw as well as the code, since the two need not happen in the same update.
  ASSERT_TRUE(pumpUntil([&] { return code != 0 && throwing.thrown(); }));
  EXPECT_EQ(Identity::ERROR_ACCOUNT_INVALID, code);
}

TEST_F(AccountRequestsTest, AnswersOfADestroyedIdentityAreDropped) {
  // Holds the session login, which the token fetch needs, so neither call below can be finished
  // when the identity goes.
  m_cloud.inject(testcloud::Fault("POST", sessionPath()).delay(std::chrono::milliseconds(150)));
  bool called = false;
  {
    std::unique_ptr<Identity> identity = newIdentity();
    identity->fetchAccessToken([&](std::string) { called = true; }, [&](Identity::ErrorCode, std::string const&) {
      called = true;
    });
    identity->validateNickname("Flo", true, [&](bool, std::string const&) { called = true; },
                               [&](std::string const&) { called = true; });
    // One request is enough: it shows that work is under way at the moment of destruction.
    ASSERT_TRUE(m_cloud.waitForRequests(1));
  }
  EXPECT_TRUE(pumpUntil([] { return vnt::identity::IdentityImpl::instanceCount() == 0; }));
  for (int i = 0; i < 3; ++i) vnt::Application::update();
  // One flag serves all four callbacks, because none of them may run, whether for success or for
  // failure.
  EXPECT_FALSE(called);
}

// Each call that goes to the network, its exchange held far longer than the
// test: the destructor returns at once, the exchange is aborted (the
// implementation goes well before the held reply) and nothing reaches the game.
TEST_F(AccountRequestsTest, DestroyedDuringAHeldExchangeReturnsPromptlyAndCallsNothing) {
  using Start = std::function<void(Identity&, std::function<void()> const& heard)>;
  // A row names the exchange to hold and the call that leads to it. loginFirst prepares the
  // account: unregister needs a linked network, the others do not.
  struct Row {
    char const* name;
    Identity::LoginMethod loginFirst;
    char const* method;
    char const* heldPath;  // "": the session login
    Start start;
  };
  Row const rows[] = {
      {"login renewal", Identity::LOGIN_AUTO, "POST", "",
       [](Identity& identity, std::function<void()> const& heard) {
         // Dropping the access token forces the fetch into a new session login, which is the
         // exchange held in this row.
         identity.getIdentityLevel2()->resetAccessToken();
         // The callbacks copy heard, because the function object passed to start is gone when that
         // call returns.
         identity.fetchAccessToken([heard](std::string) { heard(); },
                                   [heard](Identity::ErrorCode, std::string const&) { heard(); });
       }},
      {"profile refresh of a social login", Identity::LOGIN_AUTO, "GET", "/identity/3.0/profile/own",
       [](Identity& identity, std::function<void()> const& heard) {
         // Here the login itself gets past the authentication and is caught while it reads the
         // player's own profile.
         identity.login(Identity::LOGIN_FACEBOOK, [heard]() { heard(); }, [heard](int, std::string const&) { heard(); });
       }},
      {"other players' profiles", Identity::LOGIN_AUTO, "POST", "/identity/2.0/profile/search",
       [](Identity& identity, std::function<void()> const& heard) {
         identity.getUserProfiles({"pub-9"}, [heard](std::vector<vnt::User> const&) { heard(); },
                                  [heard](int, std::string const&) { heard(); });
       }},
      {"nickname check", Identity::LOGIN_AUTO, "POST", "/identity/2.0/profile/nickname/validate",
       [](Identity& identity, std::function<void()> const& heard) {
         identity.validateNickname("Flo", true, [heard](bool, std::string const&) { heard(); },
                                   [heard](std::string const&) { heard(); });
       }},
      {"unregister", Identity::LOGIN_FACEBOOK, "POST", "/identity/2.0/external/remove",
       [](Identity& identity, std::function<void()> const& heard) {
         identity.unregister([heard]() { heard(); }, [heard](int, std::string const&) { heard(); });
       }},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    int heard = 0;
    std::unique_ptr<Identity> identity = newIdentity();
    ASSERT_EQ(1, login(*identity, row.loginFirst).successes);
    std::string const path = *row.heldPath ? std::string(row.heldPath) : sessionPath();
    // Injected only after the first login, which may use the same path. 30 seconds exceeds both
    // limits below, so waiting for the reply would fail the test.
    m_cloud.inject(testcloud::Fault(row.method, path).delay(std::chrono::seconds(30)));
    // The first login may already have used this path, so the wait looks for one request more than
    // now.
    size_t const before = m_cloud.requestsTo(row.method, path).size();
    row.start(*identity, [&heard]() { ++heard; });
    ASSERT_TRUE(pumpUntil([&] { return m_cloud.requestsTo(row.method, path).size() > before; }));
    auto const start = std::chrono::steady_clock::now();
    identity.reset();
    // The destructor may not wait for its worker's exchange; the implementation is given a little
    // longer to end, still well short of the held reply.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(pumpUntil([] { return vnt::identity::IdentityImpl::instanceCount() == 0; }, std::chrono::seconds(10)));
    for (int i = 0; i < 5; ++i) vnt::Application::update();
    EXPECT_EQ(0, heard);
    m_cloud.clearRequests();
  }
}

TEST_F(AccountRequestsTest, LogsOfAllLoginsCarryNoSecret) {
  // Created before the first identity, so the records of the first login are captured too.
  LogLines log;
  {
    // The first identity creates the account and leaves its refresh token in storage. Its end
    // makes the second one start from that token, which is a different kind of login.
    std::unique_ptr<Identity> identity = newIdentity();
    ASSERT_EQ(1, login(*identity).successes);
  }
  std::unique_ptr<Identity> identity = newIdentity();
  ASSERT_EQ(1, login(*identity).successes);  // with the stored refresh token
  ASSERT_EQ(1, login(*identity, Identity::LOGIN_FACEBOOK).successes);
  std::string token;
  identity->fetchAccessToken([&](std::string t) { token = t; }, Identity::AccessTokenFailure());
  ASSERT_TRUE(pumpUntil([&] { return !token.empty(); }));

  // Collects the secrets the cloud knows of: the tokens it issued, the refresh tokens, the client
  // secret, and the signature in each session login's body.
  std::vector<std::string> secrets = m_cloud.identity().issuedTokens();
  for (std::string const& t : testcloud::sessionService(m_cloud).issuedRefreshTokens()) secrets.push_back(t);
  secrets.push_back(m_cloud.clientSecret());
  for (testsupport::Request const& r : sessionRequests()) {
    util::JSON body;
    body.parse(r.body);
    secrets.push_back(body.get("access").getString("clientSignature"));
  }
  // Guards against a pass with nothing to look for, as the next line guards against a log that
  // captured nothing.
  ASSERT_GT(secrets.size(), 5u);
  ASSERT_FALSE(log.lines().empty());
  for (std::string const& secret : secrets) {
    // An empty text is contained in every line, so it would be reported as a leak and hide the
    // real cause.
    ASSERT_FALSE(secret.empty());
    // The message takes the first offending line. It is built only when the check fails, so
    // front() is not called on an empty list.
    EXPECT_TRUE(log.containing(secret).empty()) << secret << " in " << log.containing(secret).front();
  }
}

}  // namespace
}  // namespace identitytest
