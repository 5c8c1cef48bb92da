/*
 * Logs an Identity in, out and in again against a scripted cloud and checks the session requests
 * sent, the callbacks answered, the events posted and what secure storage keeps. A test typically
 * prepares the stored refresh token, arms a fault or a route for the session path, logs in, and
 * pumps the host's loop, through which callbacks and events arrive. LoginResult counts the answers
 * of a login call and EventLog the posted events, so a log has to exist before the login it
 * observes. Where a test must show that nothing more arrives, it runs a few further updates before
 * it compares the counts.
 */
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "support/IdentityFixture.h"
#include "core/ServerLogger.h"
#include "identity/IdentityImpl.h"
#include "lang/Event.h"
#include "support/FileSizeLimitZero.h"
#include "support/RegistryFile.h"
#include "vnt/Exception.h"
#include "vnt/IdentityLevel2.h"
#include "vnt/UserProfile.h"

VNT_IDENTITY_TEST_ENVIRONMENT();

namespace identitytest {
namespace {

using vnt::Identity;

// Records the identity events posted while it lives.
struct EventLog {
  EventLog() {
    // The listeners capture this, so a log has to stay where it was built: a copy would share
    // links that still count into the original.
    m_links.push_back(lang::event::listen(vnt::identity::Events::CIRRANT_LOGIN, [this]() { ++logins; }));
    m_links.push_back(
        lang::event::listen(vnt::identity::Events::CIRRANT_LOGIN_ERROR, [this](int status) { errors.push_back(status); }));
    m_links.push_back(lang::event::listen(vnt::identity::Events::CIRRANT_LOGOUT, [this]() { ++logouts; }));
  }
  int logins = 0;
  int logouts = 0;
  // Holds the raw HTTP status, not the code given to the failure callback: a 403 is recorded as
  // 403 here while the callback gets ERROR_ACCOUNT_INVALID.
  std::vector<int> errors;

 private:
  // Declared after the counters and so destroyed before them: the links are released while the
  // vector that a listener writes to still exists.
  std::vector<lang::Ptr<lang::event::Link>> m_links;
};

class SessionLoginTest : public IdentityFixture {};

TEST_F(SessionLoginTest, AutomaticAndGuestLoginsSendTheDeviceFormAndANullRefreshToken) {
  for (Identity::LoginMethod method : {Identity::LOGIN_AUTO, Identity::LOGIN_GUEST}) {
    SCOPED_TRACE(method);
    // GoogleTest has already run SetUp once for this body. Running it again gives the second
    // method a fresh start as well; with the guest of the first round still stored, neither the
    // null token nor USER_NOT_AVAILABLE below would hold.
    SetUp();
    m_cloud.clearRequests();
    LogLines log;
    EventLog events;
    std::unique_ptr<Identity> identity = newIdentity();
    EXPECT_EQ(Identity::USER_NOT_AVAILABLE, identity->getStatus());

    LoginResult const result = login(*identity, method);
    EXPECT_EQ(1, result.successes);
    EXPECT_EQ(0, result.failures);

    std::vector<testsupport::Request> const sent = sessionRequests();
    ASSERT_EQ(1u, sent.size());
    util::JSON body;
    body.parse(sent[0].body);
    EXPECT_EQ("application/json", sent[0].header("Content-Type"));
    EXPECT_FALSE(sent[0].hasHeader("X-Access-Token"));
    util::JSON const& access = body.get("access");
    for (char const* field : {"clientId", "clientSignature", "clientSalt", "clientVersion", "persistentGuid",
                              "installationId", "deviceType", "os", "osVersion", "sdkVersion", "tarvixVersion"})
      EXPECT_TRUE(access.hasString(field)) << field;
    EXPECT_EQ(m_cloud.clientId(), access.getString("clientId"));
    // Comparing the whole object shows that the key is sent with null, not left out and not sent
    // as an empty string.
    EXPECT_EQ("{\"token\":null}", body.get("refresh").toString(false));
    EXPECT_TRUE(log.containing("RefreshToken is available").empty());

    EXPECT_TRUE(identity->isLoggedIn());
    EXPECT_EQ(Identity::USER_GUEST, identity->getStatus());
    EXPECT_FALSE(identity->getSharedAccountId().empty());
    EXPECT_EQ("1, 7", identity->getSegment());
    EXPECT_EQ("Hello from the test cloud", identity->getConfigurationParameter("welcome.message"));
    EXPECT_EQ("4", identity->getConfigurationParameter("game.maxPlayers"));
    // An unknown name gives an empty string and no failure, so a caller cannot tell it from a
    // parameter configured as empty.
    EXPECT_EQ("", identity->getConfigurationParameter("absent"));
    EXPECT_EQ(m_cloud.serverUrl(), identity->getServerUrl());
    EXPECT_EQ("Apple", identity->getDistributionChannel());
    EXPECT_EQ(identity->getIdentityBase(), identity->getIdentityLevel2());
    EXPECT_NE(nullptr, identity->getIdentityLevel1());

    // The event is posted apart from the success callback and may come after it, so it is pumped
    // for and not expected at once.
    EXPECT_TRUE(pumpUntil([&] { return events.logins == 1; }));
    EXPECT_TRUE(events.errors.empty());
  }
}

TEST_F(SessionLoginTest, RefreshTokenAndProfilePersistAcrossIdentitiesAndTheRegistryFile) {
  std::string accountId;
  std::string refreshToken;
  {
    // The first identity ends with this block, so the second one has to get its token and profile
    // from storage, not from a living object.
    std::unique_ptr<Identity> first = newIdentity();
    ASSERT_EQ(1, login(*first).successes);
    accountId = first->getUserProfile().getAccountId();
    refreshToken = first->getIdentityBase()->getRefreshTokenValue();
  }
  ASSERT_FALSE(refreshToken.empty());
  EXPECT_EQ(refreshToken, stored("VelkoIdentityRefreshToken"));
  util::JSON cachedProfile;
  cachedProfile.parse(stored("CloudUserProfile_default"));
  EXPECT_EQ(accountId, cachedProfile.getString("accountId"));
  // The file is searched as well as the storage, because a later process has just the file to
  // start from.
  std::string const registryText = testsupport::readRegistryFile();
  EXPECT_NE(std::string::npos, registryText.find("VelkoIdentityRefreshToken"));
  EXPECT_NE(std::string::npos, registryText.find(refreshToken));

  LogLines log;
  std::unique_ptr<Identity> second = newIdentity();
  // The cached profile answers before any login.
  EXPECT_EQ(Identity::USER_GUEST, second->getStatus());
  // A cached profile gives a status but is no session: isLoggedIn stays false until the login
  // below is answered.
  EXPECT_FALSE(second->isLoggedIn());
  ASSERT_EQ(1, login(*second).successes);

  std::vector<testsupport::Request> const sent = sessionRequests();
  ASSERT_EQ(2u, sent.size());
  // Index 0 is the first identity's request, as the requests were not cleared in between; index 1
  // must carry the token which that login stored.
  EXPECT_EQ(refreshToken, sentRefreshToken(sent[1]));
  EXPECT_EQ(accountId, second->getUserProfile().getAccountId());
  EXPECT_EQ(1u, log.containing("RefreshToken is available, login as previous user with account id " + accountId).size());
}

TEST_F(SessionLoginTest, AnIdentityHoldingATokenSendsNothingAndStillSucceeds) {
  std::unique_ptr<Identity> identity = newIdentity();
  ASSERT_EQ(1, login(*identity).successes);
  // Although this call names another login method, it is answered from the session already held:
  // it counts a success while the number of requests stays at 1.
  LoginResult const again = login(*identity, Identity::LOGIN_GUEST);
  EXPECT_EQ(1, again.successes);
  EXPECT_EQ(1u, sessionRequests().size());
}

TEST_F(SessionLoginTest, UnauthorizedStoredTokenIsClearedAndTheLoginRetriedOnceWithout) {
  // No fault is armed here: the cloud does not know this token and refuses it by itself. The
  // repeat without a token then makes a new guest, whose own token replaces this one in storage.
  vnt::storage::SecureStorage().set("VelkoIdentityRefreshToken", "stale-token");
  LogLines log;
  EventLog events;
  std::unique_ptr<Identity> identity = newIdentity();
  LoginResult const result = login(*identity);
  EXPECT_EQ(1, result.successes);

  std::vector<testsupport::Request> const sent = sessionRequests();
  ASSERT_EQ(2u, sent.size());
  EXPECT_EQ("stale-token", sentRefreshToken(sent[0]));
  EXPECT_EQ("null", sentRefreshToken(sent[1]));
  EXPECT_EQ(1u, log.containing("Retrying without a refresh token").size());
  EXPECT_NE("stale-token", stored("VelkoIdentityRefreshToken"));
  EXPECT_FALSE(stored("VelkoIdentityRefreshToken").empty());
  EXPECT_TRUE(pumpUntil([&] { return events.logins == 1; }));
  // The refused first attempt stays internal: the game is told of one login and hears of no error.
  EXPECT_TRUE(events.errors.empty());
}

TEST_F(SessionLoginTest, SecondUnauthorizedAnswerFailsWithItsStatus) {
  vnt::storage::SecureStorage().set("VelkoIdentityRefreshToken", "stale-token");
  // Two refusals cover the attempt with the stored token and the repeat without it. A third
  // attempt would find the fault used up and succeed, so an extra repeat would show as a success
  // here.
  m_cloud.inject(testcloud::Fault("POST", sessionPath()).fail(401, "go away").beforeRoute().times(2));
  EventLog events;
  std::unique_ptr<Identity> identity = newIdentity();
  LoginResult const result = login(*identity);
  EXPECT_EQ(1, result.failures);
  EXPECT_EQ(401, result.code);
  EXPECT_EQ("Login failed: {\"error\":\"go away\"}", result.message);
  EXPECT_EQ(2u, sessionRequests().size());
  // The refused token is gone although the login failed, so a later login starts without one.
  EXPECT_EQ("", stored("VelkoIdentityRefreshToken"));
  EXPECT_FALSE(identity->isLoggedIn());
  EXPECT_TRUE(pumpUntil([&] { return events.errors.size() == 1; }));
  EXPECT_EQ(401, events.errors[0]);
}

// The stored token that a full disk keeps must not be sent again: one repeat
// without a token ends the login, whatever the server keeps answering.
TEST_F(SessionLoginTest, UnauthorizedLoginIsRepeatedOnceWhenTheTokenCannotBeDropped) {
  vnt::storage::SecureStorage().set("VelkoIdentityRefreshToken", "stale-token");
  m_cloud.inject(testcloud::Fault("POST", sessionPath()).fail(401, "go away").beforeRoute().times(2));
  std::unique_ptr<Identity> identity = newIdentity();
  LoginResult result;
  {
    // The limit begins after the stale token is stored and lasts for the login alone. As the token
    // cannot be dropped from the file meanwhile, the repeat must not depend on storage having been
    // cleared: reading the token back would send it again.
    testsupport::FileSizeLimitZero const fullDisk;
    result = login(*identity);
  }
  EXPECT_EQ(1, result.failures);
  EXPECT_EQ(401, result.code);
  std::vector<testsupport::Request> const sent = sessionRequests();
  ASSERT_EQ(2u, sent.size());
  EXPECT_EQ("stale-token", sentRefreshToken(sent[0]));
  EXPECT_EQ("null", sentRefreshToken(sent[1]));
  EXPECT_FALSE(identity->isLoggedIn());
}

TEST_F(SessionLoginTest, FailedStatusesReachTheFailureCallbackOnceWithTheirCodes) {
  // Pairs an HTTP status with what the callback gets. 400, 403 and 412 have codes of their own:
  // 400 also replaces the body with a fixed text, while 403 and 412 pass the body on unchanged.
  // 500 has no such code, so the status itself is the code and the body follows "Login failed: ".
  struct Row {
    int status;
    int code;
    char const* message;
  } const rows[] = {
      {400, Identity::ERROR_INVALID_CLIENT, "Client credentials are not valid"},
      {403, Identity::ERROR_ACCOUNT_INVALID, "{\"error\":\"refused\"}"},
      {412, Identity::ERROR_ACCOUNT_NOT_CONFIRMED, "{\"error\":\"refused\"}"},
      {500, 500, "Login failed: {\"error\":\"refused\"}"},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.status);
    // Unlike a 401, these statuses say nothing against the token, so it must still be stored after
    // the failure, and a later login can go on with the same account.
    vnt::storage::SecureStorage().set("VelkoIdentityRefreshToken", "kept-token");
    m_cloud.inject(testcloud::Fault("POST", sessionPath()).fail(row.status, "refused").beforeRoute());
    EventLog events;
    std::unique_ptr<Identity> identity = newIdentity();
    LoginResult const result = login(*identity);
    EXPECT_TRUE(pumpUntil([&] { return events.errors.size() == 1; }));
    for (int i = 0; i < 3; ++i) vnt::Application::update();  // nothing more arrives
    EXPECT_EQ(1, result.failures);
    EXPECT_EQ(0, result.successes);
    EXPECT_EQ(row.code, result.code);
    EXPECT_EQ(row.message, result.message);
    // The event carries the status even where the callback gets a mapped code, so both are
    // compared: for the 412 row the callback has ERROR_ACCOUNT_NOT_CONFIRMED and the event 412.
    EXPECT_EQ(std::vector<int>{row.status}, events.errors);
    EXPECT_EQ(0, events.logins);
    EXPECT_EQ("kept-token", stored("VelkoIdentityRefreshToken"));
    EXPECT_FALSE(identity->isLoggedIn());
  }
}

TEST_F(SessionLoginTest, UnreadableReplyFailsWithoutKeepingAnything) {
  // Three replies that cannot be used: text that is no JSON, an object without userAuth, and one
  // with both tokens whose config is an array instead of an object. The last shows that good
  // tokens are not kept when another part of the reply fails.
  for (char const* reply : {"not json", "{\"segments\":[1],\"profile\":{},\"config\":{}}",
                            "{\"segments\":[1],\"userAuth\":{\"accessToken\":\"a\",\"refreshToken\":\"r\","
                            "\"expiresIn\":60},\"profile\":{},\"config\":[]}"}) {
    SCOPED_TRACE(reply);
    // The reply has status 200, so the failure comes from reading the body; with no error status
    // to pass on, the code is -1.
    m_cloud.route("POST", sessionPath(), [reply](testsupport::Request const&) { return testcloud::jsonReply(200, reply); });
    EventLog events;
    std::unique_ptr<Identity> identity = newIdentity();
    LoginResult const result = login(*identity);
    EXPECT_EQ(-1, result.code);
    EXPECT_EQ("Login failed: Invalid response string", result.message);
    EXPECT_FALSE(identity->isLoggedIn());
    EXPECT_EQ("", stored("VelkoIdentityRefreshToken"));
    for (int i = 0; i < 3; ++i) vnt::Application::update();
    EXPECT_EQ(0, events.logins);
  }
}

TEST_F(SessionLoginTest, ReplyWithoutBothTokensFailsAndKeepsTheStoredLogin) {
  // A real login comes first so that storage holds a token and a profile which the bad replies
  // below could overwrite.
  std::unique_ptr<Identity> first = newIdentity();
  ASSERT_EQ(1, login(*first).successes);
  first.reset();
  std::string const refreshToken = stored("VelkoIdentityRefreshToken");
  std::string const profile = stored("CloudUserProfile_default");
  ASSERT_FALSE(refreshToken.empty());
  // Both tokens empty, then each one empty alone: a check of just one of them would let a row
  // through.
  for (char const* userAuth : {"{\"accessToken\":\"\",\"refreshToken\":\"\",\"expiresIn\":60}",
                               "{\"accessToken\":\"a\",\"refreshToken\":\"\",\"expiresIn\":60}",
                               "{\"accessToken\":\"\",\"refreshToken\":\"r\",\"expiresIn\":60}"}) {
    SCOPED_TRACE(userAuth);
    // The reply names another account, so a profile stored before the tokens were checked would
    // show up in the comparison with the cached one.
    std::string const reply = std::string("{\"segments\":[1],\"userAuth\":") + userAuth +
                              ",\"profile\":{\"accountId\":\"other\"},\"config\":{}}";
    m_cloud.route("POST", sessionPath(), [reply](testsupport::Request const&) { return testcloud::jsonReply(200, reply); });
    EventLog events;
    std::unique_ptr<Identity> identity = newIdentity();
    LoginResult const result = login(*identity);
    EXPECT_EQ(-1, result.code);
    EXPECT_EQ("Login failed: Invalid response string", result.message);
    EXPECT_FALSE(identity->isLoggedIn());
    EXPECT_EQ(refreshToken, stored("VelkoIdentityRefreshToken"));
    EXPECT_EQ(profile, stored("CloudUserProfile_default"));
    for (int i = 0; i < 3; ++i) vnt::Application::update();
    EXPECT_EQ(0, events.logins);
  }
}

TEST_F(SessionLoginTest, NeitherRequestNorReplyReachesTheLog) {
  std::unique_ptr<Identity> first = newIdentity();
  ASSERT_EQ(1, login(*first).successes);
  std::string const accountId = first->getUserProfile().getAccountId();
  first.reset();
  // Gives the account a nickname and an address that are easy to find in a text. The second login
  // brings them to the client, which the nickname check confirms before the log is searched for
  // them.
  m_cloud.identity().setProfile(accountId, "{\"accountId\":\"" + accountId +
                                               "\",\"personal\":{\"nickName\":\"Nick-7\","
                                               "\"email\":\"p@example.org\"}}");
  // Taken before the second login because that login sends this value; the token held afterwards
  // is looked for separately, in case the reply brought a different one.
  std::string const storedToken = stored("VelkoIdentityRefreshToken");

  LogLines log;
  std::unique_ptr<Identity> second = newIdentity();
  ASSERT_EQ(1, login(*second).successes);
  EXPECT_EQ("Nick-7", second->getUserProfile().getNickname());
  std::string const text = log.allText();
  for (std::string const& hidden : {storedToken, second->getIdentityBase()->getRefreshTokenValue(),
                                    second->getIdentityBase()->getAccessTokenValue(), std::string("p@example.org"),
                                    std::string("Nick-7"), m_cloud.clientSecret()}) {
    // Finding an empty string gives position 0, not npos, so a value that came back empty fails
    // this check instead of passing it unnoticed.
    EXPECT_EQ(std::string::npos, text.find(hidden)) << hidden;
  }
}

TEST_F(SessionLoginTest, ConfigurationWithAnUnsupportedValueFailsTheLogin) {
  // The text is valid JSON, but null is not a supported property type. The login therefore fails
  // with a message of its own, not with "Invalid response string", and the tokens that came with
  // the configuration are not kept.
  testcloud::sessionService(m_cloud).setConfig("{\"bad\":null}");
  std::unique_ptr<Identity> identity = newIdentity();
  LoginResult const result = login(*identity);
  EXPECT_EQ(-1, result.code);
  EXPECT_EQ("JSON parse error when parsing session configuration: unsupported property value type", result.message);
  EXPECT_FALSE(identity->isLoggedIn());
  EXPECT_EQ("", stored("VelkoIdentityRefreshToken"));
}

TEST_F(SessionLoginTest, ConfiguredDeviceLogLevelStartsRemoteLoggingUntilTheIdentityGoes) {
  testcloud::sessionService(m_cloud).setConfig("{\"device.logLevel\":\"WARN\"}");
  {
    std::unique_ptr<Identity> identity = newIdentity();
    ASSERT_EQ(1, login(*identity).successes);
    vnt::ServerLogger* logger = vnt::ServerLogger::getInstance(identity->getIdentityLevel2());
    EXPECT_TRUE(logger->isEnabled());
    EXPECT_EQ(2, logger->getThreshold());
  }
  // The implementation can outlive its Identity, so the logger is asked again after the last
  // instance has gone; right after the block it might still be enabled.
  ASSERT_TRUE(pumpUntil([] { return vnt::identity::IdentityImpl::instanceCount() == 0; }));
  EXPECT_FALSE(vnt::ServerLogger::getInstance(nullptr)->isEnabled());
}

TEST_F(SessionLoginTest, TransportFailureReachesTheGameAsMinusOne) {
  testsupport::ClosedPort closed;
  Identity::Params p = params();
  p.serverUrl = "http://127.0.0.1:" + std::to_string(closed.port());
  Identity identity(p);
  LoginResult const result = login(identity);
  EXPECT_EQ(1, result.failures);
  // A failed connection has no HTTP status, so the code is -1, the same as for an unreadable
  // reply. The text comes from the transport, so the test asks just that there is one.
  EXPECT_EQ(-1, result.code);
  EXPECT_FALSE(result.message.empty());
}

TEST_F(SessionLoginTest, LogoutForgetsTokensAndProfileAndTheNextLoginIsANewGuest) {
  std::unique_ptr<Identity> identity = newIdentity();
  ASSERT_EQ(1, login(*identity).successes);
  std::string const firstAccount = identity->getUserProfile().getAccountId();
  EventLog events;
  // Tokens, profile and stored values must be gone when logout returns, so the checks below run
  // without pumping; the event alone is waited for.
  identity->logout();
  EXPECT_FALSE(identity->isLoggedIn());
  EXPECT_EQ("", identity->getAccessToken());
  EXPECT_EQ(Identity::USER_NOT_AVAILABLE, identity->getStatus());
  EXPECT_EQ("", stored("VelkoIdentityRefreshToken"));
  EXPECT_EQ("", stored("CloudUserProfile_default"));
  EXPECT_TRUE(pumpUntil([&] { return events.logouts == 1; }));

  ASSERT_EQ(1, login(*identity).successes);
  std::vector<testsupport::Request> const sent = sessionRequests();
  ASSERT_EQ(2u, sent.size());
  EXPECT_EQ("null", sentRefreshToken(sent[1]));
  // The same object logs in again, but without a token the cloud makes another account, so the two
  // ids must differ.
  EXPECT_NE(firstAccount, identity->getUserProfile().getAccountId());
}

// A login call made while an earlier one is in flight takes nothing of it: each
// call answers once, with the outcome of its own request.
TEST_F(SessionLoginTest, OverlappingLoginCallsEachAnswerOnceWithTheirOwnOutcome) {
  for (int secondStatus : {403, 200}) {
    SCOPED_TRACE(secondStatus);
    // Atomic because the route's handler counts while the pump's condition reads, and the two may
    // run on different threads. It starts at 0 in each round, so the first request of a round gets
    // the delayed refusal.
    std::atomic<int> replies(0);
    m_cloud.route("POST", sessionPath(), [&replies, secondStatus](testsupport::Request const&) {
      // The delay keeps the older call in flight while the newer one is made.
      if (replies++ == 0) return testcloud::errorReply(403, "refused").after(std::chrono::milliseconds(150));
      if (secondStatus != 200) return testcloud::errorReply(secondStatus, "refused");
      return testcloud::jsonReply(200, "{\"segments\":[1],\"userAuth\":{\"accessToken\":\"a\",\"refreshToken\":"
                                       "\"r\",\"expiresIn\":600},\"profile\":{},\"config\":{}}");
    });
    std::unique_ptr<Identity> identity = newIdentity();
    LoginResult older;
    LoginResult newer;
    // Requests of the earlier round are still recorded, so the wait below is for one more than
    // there are now, not for a fixed number. It makes sure that the older call's request arrives
    // first and takes the delayed 403.
    size_t const before = m_cloud.requests().size();
    identity->login(Identity::LOGIN_AUTO, older.onSuccess(), older.onFailure());
    ASSERT_TRUE(m_cloud.waitForRequests(before + 1));
    identity->login(Identity::LOGIN_AUTO, newer.onSuccess(), newer.onFailure());
    // A success would be shared between overlapping calls, as
    // ManyLoginsAtOnceMakeOneSessionRequest shows. After the older call's refusal the newer one
    // needs a request of its own, hence the two replies.
    ASSERT_TRUE(pumpUntil([&] { return older.done() && newer.done() && replies == 2; }));
    for (int i = 0; i < 3; ++i) vnt::Application::update();
    EXPECT_EQ(0, older.successes);
    EXPECT_EQ(1, older.failures);
    EXPECT_EQ(Identity::ERROR_ACCOUNT_INVALID, older.code);
    EXPECT_EQ("{\"error\":\"refused\"}", older.message);
    EXPECT_EQ(secondStatus == 200 ? 1 : 0, newer.successes);
    EXPECT_EQ(secondStatus == 200 ? 0 : 1, newer.failures);
    EXPECT_EQ(secondStatus == 200, identity->isLoggedIn());
  }
}

// A renewal refused after the login call answered is the session's loss, told by
// CIRRANT_LOGIN_ERROR; the finished call does not answer a second time.
TEST_F(SessionLoginTest, RenewalRefusedAfterALoginDoesNotAnswerThatLoginAgain) {
  for (int status : {400, 403, 412}) {
    SCOPED_TRACE(status);
    EventLog events;
    std::unique_ptr<Identity> identity = newIdentity();
    LoginResult result;
    // The callbacks stay tied to this result, which lives to the end of the round, so a second
    // answer to the finished call would be counted in it.
    identity->login(Identity::LOGIN_AUTO, result.onSuccess(), result.onFailure());
    ASSERT_TRUE(pumpUntil([&] { return result.done(); }));
    ASSERT_EQ(1, result.successes);

    vnt::IdentityLevel2* const account = identity->getIdentityLevel2();
    // Without an access token the next getAccessToken has to renew the session. The fault is armed
    // after the login was answered, so that it meets this renewal and not the login.
    account->resetAccessToken();
    m_cloud.inject(testcloud::Fault("POST", sessionPath()).fail(status).beforeRoute());
    // The refusal reaches the caller as an exception from this call; the event comes later through
    // the host's loop.
    EXPECT_THROW(account->getAccessToken(vnt::IdentityBase::TOKEN_MODE_ACCOUNT), vnt::Exception);
    EXPECT_TRUE(pumpUntil([&] { return events.errors.size() == 1; }));
    for (int i = 0; i < 3; ++i) vnt::Application::update();
    EXPECT_EQ(std::vector<int>{status}, events.errors);
    EXPECT_EQ(1, result.successes);
    EXPECT_EQ(0, result.failures);
    EXPECT_FALSE(identity->isLoggedIn());
  }
}

TEST_F(SessionLoginTest, DestroyingTheIdentityDuringItsLoginDropsTheResult) {
  for (int round = 0; round < 3; ++round) {
    // Round 0 has no delay and destroys the identity right after the call, perhaps before its
    // request is sent. Rounds 1 and 2 wait for the request and then destroy it within a delay of
    // 100 or 200 ms, while the reply is outstanding.
    m_cloud.inject(testcloud::Fault("POST", sessionPath()).delay(std::chrono::milliseconds(100 * round)));
    // Declared outside the identity's block, so that a callback arriving after the destruction
    // would be counted here.
    LoginResult result;
    {
      std::unique_ptr<Identity> identity = newIdentity();
      identity->login(Identity::LOGIN_AUTO, result.onSuccess(), result.onFailure());
      if (round > 0) {
        ASSERT_TRUE(m_cloud.waitForRequests(1));
      }
    }
    // The implementation lives on until its worker ends, then goes on the host's
    // thread; nothing reaches the game meanwhile.
    EXPECT_TRUE(pumpUntil([] { return vnt::identity::IdentityImpl::instanceCount() == 0; }));
    for (int i = 0; i < 3; ++i) vnt::Application::update();
    EXPECT_EQ(0, result.successes);
    EXPECT_EQ(0, result.failures);
    // The next round waits for one request, and one left over from this round would end that wait
    // too early.
    m_cloud.clearRequests();
  }
}

TEST_F(SessionLoginTest, ManyLoginsAtOnceMakeOneSessionRequest) {
  std::unique_ptr<Identity> identity = newIdentity();
  // Created at full size because the callbacks write into the elements: growing the vector after
  // the calls below could move them.
  std::vector<LoginResult> results(5);
  // Keeps the exchange open while the five calls are made, so that the later ones meet a login
  // under way and not a finished one.
  m_cloud.inject(testcloud::Fault("POST", sessionPath()).delay(std::chrono::milliseconds(100)));
  for (LoginResult& r : results) identity->login(Identity::LOGIN_AUTO, r.onSuccess(), r.onFailure());
  ASSERT_TRUE(pumpUntil([&] {
    for (LoginResult const& r : results)
      if (!r.done()) return false;
    return true;
  }));
  for (LoginResult const& r : results) EXPECT_EQ(1, r.successes);
  EXPECT_EQ(1u, sessionRequests().size());
}

// The host reads the profile in every frame while the login replaces it on its
// worker: the new profile reaches the same object, on the host's thread, before
// the login's success runs; a logout empties it at once.
TEST_F(SessionLoginTest, ProfileReadsInEveryFrameDuringALoginSeeTheNewProfileBeforeTheCallback) {
  std::unique_ptr<Identity> identity = newIdentity();
  // Taken before the login and kept through it, as a game may do: the address check below shows
  // that the login fills this object instead of replacing it.
  vnt::UserProfile const& profile = identity->getUserProfile();
  EXPECT_EQ("", profile.getSharedAccountId());

  std::string seenBySuccess;
  LoginResult result;
  identity->login(
      Identity::LOGIN_GUEST,
      [&]() {
        seenBySuccess = identity->getUserProfile().getSharedAccountId();
        ++result.successes;
      },
      result.onFailure());
  int frames = 0;
  EXPECT_TRUE(pumpUntil([&] {
    // The values read here are thrown away. What counts is that the reads go on while the worker
    // is busy with the login, so a profile changed on the worker's thread would collide with them.
    ++frames;
    (void)identity->getStatus();
    (void)identity->getNickname();
    (void)identity->getAvatar(64);
    (void)profile.getSharedAccountId();
    (void)profile.getParameters().size();
    return result.done();
  }));
  ASSERT_EQ(1, result.successes);
  EXPECT_GT(frames, 0);
  // The callback itself saw an account id, so the profile was in place before it ran; the later
  // comparison alone would also pass if the profile had come after the callback.
  EXPECT_FALSE(seenBySuccess.empty());
  EXPECT_EQ(&profile, &identity->getUserProfile());
  EXPECT_EQ(seenBySuccess, profile.getSharedAccountId());
  EXPECT_EQ(Identity::USER_GUEST, identity->getStatus());

  identity->logout();
  // Read without an update in between: the kept reference must already be empty when logout
  // returns.
  EXPECT_EQ("", profile.getSharedAccountId());
  EXPECT_EQ(Identity::USER_NOT_AVAILABLE, identity->getStatus());
}

// The login's callbacks may let the identity go, or log in again, from inside
// themselves: a destroyed identity reports nothing more and a login made inside
// is answered.
TEST_F(SessionLoginTest, TheGameMayDestroyTheIdentityOrLogInAgainInsideItsCallbacks) {
  for (bool fails : {false, true}) {
    for (bool destroy : {true, false}) {
      SCOPED_TRACE(std::string(fails ? "failure" : "success") + (destroy ? " destroy" : " login again"));
      // The fault is armed for one request and the outer login uses it up. A login made inside the
      // failure callback therefore succeeds, and again.successes is 1 in both the failure and the
      // success case.
      if (fails) m_cloud.inject(testcloud::Fault("POST", sessionPath()).fail(500, "refused").beforeRoute());
      std::unique_ptr<Identity> identity = newIdentity();
      int calls = 0;
      LoginResult again;
      // Serves as the success and as the failure callback, so calls counts both. The inner login
      // answers to again and not to react, which keeps it from calling itself and lets calls stay
      // at 1.
      std::function<void()> const react = [&] {
        ++calls;
        if (destroy)
          identity.reset();
        else
          identity->login(Identity::LOGIN_AUTO, again.onSuccess(), again.onFailure());
      };
      identity->login(Identity::LOGIN_AUTO, react, [&](int, std::string const&) { react(); });
      ASSERT_TRUE(pumpUntil([&] { return calls > 0; }));
      if (destroy) {
        EXPECT_TRUE(pumpUntil([] { return vnt::identity::IdentityImpl::instanceCount() == 0; }));
      } else {
        ASSERT_TRUE(pumpUntil([&] { return again.done(); }));
        EXPECT_EQ(1, again.successes);
      }
      for (int i = 0; i < 3; ++i) vnt::Application::update();
      EXPECT_EQ(1, calls);
    }
  }
}

}  // namespace
}  // namespace identitytest
