/*
 * Runs the email and guest login providers against a test cloud and checks the form bodies they
 * post as well as the tokens, statuses and events that come back. The first fixture hands the
 * providers a device identity directly, so requests and return values can be examined without the
 * login flow around them. The second drives them through IdentityImpl, where a login also has to
 * keep the profile, the stored refresh token and the event order consistent. Requests pile up in
 * the shared cloud object, so a test that counts them repeatedly clears them first. Faults are
 * injected just before the call that should meet them.
 */
#include <string>
#include <vector>

#include "identity/IdentityImpl.h"
#include "support/IdentityFixture.h"
#include "support/cloud/AccountService.h"
#include "LoginDialogFixture.h"
#include "vnt/AccountUUID.h"
#include "vnt/Email.h"
#include "vnt/Exception.h"
#include "vnt/Guest.h"
#include "vnt/Tokens.h"
#include "vnt/UserProfile.h"
#include "vnt/VelkoDeviceIdentity.h"

namespace identitytest {
namespace {

using Names = std::vector<std::string>;

class LoginProvidersTest : public IdentityFixture {
 protected:
  // m_cloud comes from the base class and so exists before m_device is initialised from it; the
  // device identity then points at the test server.
  LoginProvidersTest()
      : m_device(m_cloud.serverUrl(), m_cloud.clientId(), "1.0", m_cloud.clientSecret(), "", "", "", "") {}

  // Returns the POSTs recorded for the path since the last clearRequests, so a repeated count
  // needs a clear in between.
  std::vector<testsupport::Request> sent(std::string const& path) const { return m_cloud.requestsTo("POST", path); }

  vnt::VelkoDeviceIdentity m_device;
};

TEST_F(LoginProvidersTest, RegistrationSendsItsFieldsInOrderAndGenderOnlyWhenGiven) {
  vnt::Email const full("a@x.com", "password1", "2000-1-2", "en", "female");
  vnt::Email const noGender("b@x.com", "password1", "2000-1-2", "en", "");
  vnt::Email const twoArguments("c@x.com", "password1");
  vnt::Email copy("z@x.com", "other");
  copy = full;
  vnt::Email const copied(noGender);
  struct Row {
    // A reference, so the table adds no copy of its own to the copies under test. The providers
    // above must therefore outlive the rows.
    vnt::Email const& provider;
    Names names;
    // The exact encoded body: the at sign becomes %40. An empty birthday or locale is still sent
    // as "birthday=&locale=", while an empty gender drops the whole field.
    std::string body;
  } const rows[] = {
      {full, {"email", "password", "birthday", "locale", "gender"},
       "email=a%40x.com&password=password1&birthday=2000-1-2&locale=en&gender=female"},
      {twoArguments, {"email", "password", "birthday", "locale"}, "email=c%40x.com&password=password1&birthday=&locale="},
      // A copy sends the fields of its original, here without a gender.
      {copied, {"email", "password", "birthday", "locale"},
       "email=b%40x.com&password=password1&birthday=2000-1-2&locale=en"},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.body);
    // Without this the second row would find two registrations and fail the count of one.
    m_cloud.clearRequests();
    std::unique_ptr<vnt::Tokens> const tokens = row.provider.registerAccount(&m_device);
    ASSERT_TRUE(tokens);
    EXPECT_FALSE(tokens->getAccessToken().empty());
    std::vector<testsupport::Request> const requests = sent("/identity/2.0/mivo/register");
    ASSERT_EQ(1u, requests.size());
    // The names alone are compared first, so a wrong order shows up as a short list before the
    // full bodies are compared.
    EXPECT_EQ(row.names, formNames(requests[0].body));
    EXPECT_EQ(row.body, requests[0].body);
  }
  // The copy-assigned provider is the first one: its address is in use now.
  try {
    copy.registerAccount(&m_device);
    // FAIL ends the test by returning, not by throwing, so the handler below cannot take it for
    // the expected exception.
    FAIL() << "no exception";
  } catch (vnt::Exception const& e) {
    EXPECT_EQ(412, e.getStatus());
  }
}

TEST_F(LoginProvidersTest, SignInReturnsTheAccountsTokensOrTheStatus) {
  // The account is created through the cloud's helper, and the id it returns is what the token is
  // later checked against.
  std::string const accountId = testcloud::createEmailAccount(m_cloud, "p@x.com", "password1");
  std::unique_ptr<vnt::Tokens> const tokens = vnt::Email("p@x.com", "password1").login(&m_device);
  ASSERT_TRUE(tokens);
  EXPECT_EQ(accountId, m_cloud.identity().authorize(tokens->getAccessToken()).id);
  std::vector<testsupport::Request> const requests = sent("/identity/3.0/mivo/login");
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ((Names{"email", "password"}), formNames(requests[0].body));

  struct Row {
    char const* email;
    char const* password;
    // A known address with a wrong password gives 400, an unknown address gives 404; the exception
    // has to carry that difference to the caller.
    int status;
  } const rows[] = {{"p@x.com", "wrong-password", 400}, {"q@x.com", "password1", 404}};
  for (Row const& row : rows) {
    try {
      vnt::Email(row.email, row.password).login(&m_device);
      // Unlike FAIL this does not leave the test, so the second row still runs when the first one
      // breaks.
      ADD_FAILURE() << "no exception for " << row.email;
    } catch (vnt::Exception const& e) {
      EXPECT_EQ(row.status, e.getStatus());
    }
  }
}

TEST_F(LoginProvidersTest, EmptyAccessTokenIsAFailure) {
  // The replaced route answers 200 with a well-formed body whose access token is empty. No account
  // is created, since the reply does not depend on one.
  m_cloud.route("POST", "/identity/3.0/mivo/login", [](testsupport::Request const&) {
    return testcloud::jsonReply(200, "{\"accessToken\":\"\",\"refreshToken\":\"r\",\"expiresIn\":60}");
  });
  try {
    vnt::Email("p@x.com", "password1").login(&m_device);
    FAIL() << "no exception";
  } catch (vnt::Exception const& e) {
    // The HTTP status was a success, so the message is what tells this failure from others.
    EXPECT_STREQ("Server responded with empty access token", e.what());
  }
}

TEST_F(LoginProvidersTest, GuestUnknownToTheServiceRegistersOnceARefusalNever) {
  // A new UUID makes this guest one the service has not seen. It is read back afterwards because
  // the registration body must carry the same value.
  vnt::generateNewAccountUUID();
  std::string const guid = vnt::getAccountUUID();
  LogLines log;
  std::unique_ptr<vnt::Tokens> const tokens = vnt::Guest().login(&m_device);
  ASSERT_TRUE(tokens);
  // The client's own re-login retry sends the sign-in twice; one registration follows.
  EXPECT_EQ(2u, sent("/identity/2.0/guest/login").size());
  std::vector<testsupport::Request> const registrations = sent("/identity/2.0/guest/register");
  ASSERT_EQ(1u, registrations.size());
  // The registration reuses the id of the refused sign-in, so later sign-ins with this UUID find
  // the new account.
  EXPECT_EQ("persistentGuid=" + guid + "&locale=en", registrations[0].body);
  EXPECT_EQ(1u, log.containing("|Login as guest failed, registering instead").size());

  // Known now: a plain sign-in of the same account.
  m_cloud.clearRequests();
  std::unique_ptr<vnt::Tokens> const again = vnt::Guest().login(&m_device);
  // Account ids are compared instead of tokens, so the check holds whether or not the second
  // sign-in is given a new token.
  EXPECT_EQ(m_cloud.identity().authorize(tokens->getAccessToken()).id,
            m_cloud.identity().authorize(again->getAccessToken()).id);
  EXPECT_TRUE(sent("/identity/2.0/guest/register").empty());

  m_cloud.clearRequests();
  // A refusal with 403 is not the same as an unknown guest. Falling back to registration here
  // would hide the refusal, so the status must reach the caller.
  m_cloud.inject(testcloud::Fault("POST", "/identity/2.0/guest/login").fail(403).beforeRoute());
  try {
    vnt::Guest().login(&m_device);
    FAIL() << "no exception";
  } catch (vnt::Exception const& e) {
    EXPECT_EQ(403, e.getStatus());
  }
  // The requests were cleared before the fault was injected, so an empty list covers exactly the
  // refused sign-in.
  EXPECT_TRUE(sent("/identity/2.0/guest/register").empty());
}

TEST_F(LoginProvidersTest, UpgradeSendsItsFieldsInOrderAndKeepsTheAccount) {
  std::unique_ptr<vnt::Identity> identity = newIdentity();
  ASSERT_EQ(1, login(*identity).successes);
  // A raw pointer obtained from identity, which therefore has to stay alive for as long as the
  // upgrades use it.
  vnt::IdentityLevel2* const account = identity->getIdentityLevel2();
  std::string const accountId = m_cloud.identity().authorize(identity->getAccessToken()).id;
  struct Row {
    char const* email;
    char const* gender;
    // The order differs from a registration: here gender stands before locale, there it comes
    // after it. An empty gender is left out in both.
    Names names;
  } const rows[] = {
      {"g@x.com", "", {"persistentGuid", "email", "password", "birthday", "locale"}},
      {"h@x.com", "male", {"persistentGuid", "email", "password", "birthday", "gender", "locale"}},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.email);
    m_cloud.clearRequests();
    std::unique_ptr<vnt::Tokens> const tokens = vnt::Guest(row.email, "password1", "2000-1-1", row.gender).upgrade(account);
    ASSERT_TRUE(tokens);
    // Both rows upgrade the same account, so the second starts from one that has already been
    // through an upgrade. The id read before the loop must survive both.
    EXPECT_EQ(accountId, m_cloud.identity().authorize(tokens->getAccessToken()).id);
    std::vector<testsupport::Request> const requests = sent("/identity/3.0/guest/upgrade");
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ(row.names, formNames(requests[0].body));
  }
}

// The implementation's blocking provider operations, for login front-ends.
class ProviderLoginTest : public IdentityFixture {
 protected:
  // Turns identity events into strings in order of arrival, with the status appended for errors.
  // The listeners capture this, so an instance must stay where it was built and not be copied or
  // moved.
  struct Events {
    Events() {
      using namespace vnt::identity::Events;
      m_links.push_back(lang::event::listen(CIRRANT_LOGIN, [this]() { log.push_back("login"); }));
      m_links.push_back(lang::event::listen(CIRRANT_IDENTITY_UPGRADE, [this]() { log.push_back("upgrade"); }));
      m_links.push_back(lang::event::listen(CIRRANT_IDENTITY_UPGRADE_ERROR,
                                            [this](int s) { log.push_back("upgrade error " + std::to_string(s)); }));
      m_links.push_back(lang::event::listen(CIRRANT_IDENTITY_UPGRADE_LOGIN_REQUIRED_ERROR, [this](int s) {
        log.push_back("upgrade login required " + std::to_string(s));
      }));
    }
    std::vector<std::string> log;

   private:
    // Declared after log and so destroyed before it: the links are released while the vector their
    // listeners write to still exists.
    std::vector<lang::Ptr<lang::event::Link>> m_links;
  };

  // The cast is unchecked and relies on newIdentity being backed by an IdentityImpl. It gives
  // access to the login and upgrade overloads that take a provider.
  static vnt::identity::IdentityImpl& impl(vnt::Identity& identity) {
    return *static_cast<vnt::identity::IdentityImpl*>(identity.getIdentityLevel2());
  }
};

TEST_F(ProviderLoginTest, LoginRunsTheSessionThenTheProviderAndKeepsItsProfile) {
  std::string const accountId = testcloud::createEmailAccount(m_cloud, "p@x.com", "password1");
  std::unique_ptr<vnt::Identity> identity = newIdentity();
  Events events;
  impl(*identity).login(vnt::Email("p@x.com", "password1"));
  EXPECT_EQ(1u, sessionRequests().size());
  EXPECT_EQ(accountId, identity->getUserProfile().getAccountId());
  EXPECT_EQ("p@x.com", identity->getUserProfile().getParameter("email"));
  EXPECT_EQ(accountId, m_cloud.identity().authorize(identity->getAccessToken()).id);
  // login has already returned, but its events may still wait for an update pass. Waiting for two
  // or more lets the comparison below catch a surplus event.
  EXPECT_TRUE(pumpUntil([&] { return events.log.size() >= 2; }));
  EXPECT_EQ((std::vector<std::string>{"login", "login"}), events.log);  // the session's, then the provider's
}

TEST_F(ProviderLoginTest, AvatarThatCannotBeFetchedNeitherFailsNorSplitsLoginAndUpgrade) {
  std::string const accountId = testcloud::createEmailAccount(m_cloud, "p@x.com", "password1");
  testsupport::addMissingAvatar(m_cloud, accountId);
  std::unique_ptr<vnt::Identity> identity = newIdentity();
  ASSERT_EQ(1, login(*identity).successes);  // a guest's tokens are held first
  std::string const guestId = identity->getUserProfile().getAccountId();
  testsupport::addMissingAvatar(m_cloud, guestId);
  {
    // The inner scope ends this recording before the later login, whose events are not part of the
    // check.
    Events events;
    impl(*identity).upgrade(vnt::Guest("g@x.com", "password1", "2000-1-1", ""));
    EXPECT_EQ(guestId, identity->getUserProfile().getAccountId());
    // The refresh token in memory and the one in storage must match; a difference would mean the
    // missing avatar had cut the upgrade in half.
    EXPECT_EQ(identity->getIdentityBase()->getRefreshTokenValue(), stored("VelkoIdentityRefreshToken"));
    EXPECT_TRUE(pumpUntil([&] { return !events.log.empty(); }));
    EXPECT_EQ(std::vector<std::string>{"upgrade"}, events.log);
  }

  // Replaces the upgraded guest with a different account, so a profile or token left over from the
  // guest would show up in the ids below.
  impl(*identity).login(vnt::Email("p@x.com", "password1"));
  // The profile and the tokens of this login are both kept.
  EXPECT_EQ(accountId, identity->getUserProfile().getAccountId());
  EXPECT_EQ(accountId, m_cloud.identity().authorize(identity->getAccessToken()).id);
  EXPECT_EQ(identity->getIdentityBase()->getRefreshTokenValue(), stored("VelkoIdentityRefreshToken"));
}

TEST_F(ProviderLoginTest, UpgradeRefusalsBecomeEventsAndExceptions) {
  std::unique_ptr<vnt::Identity> identity = newIdentity();
  ASSERT_EQ(1, login(*identity).successes);
  struct Row {
    int status;
    // 404 and 412 mean that the player has to sign in to an existing account, so they get their
    // own event and exception type; 500 stands for an ordinary failure.
    bool loginRequired;
    char const* event;
  } const rows[] = {
      {404, true, "upgrade login required 404"},
      {412, true, "upgrade login required 412"},
      {500, false, "upgrade error 500"},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.status);
    // A new recorder for each row, so the event of one refusal cannot satisfy the check of the
    // next.
    Events events;
    m_cloud.inject(testcloud::Fault("POST", "/identity/3.0/guest/upgrade").fail(row.status).beforeRoute());
    try {
      impl(*identity).upgrade(vnt::Guest("g@x.com", "password1", "2000-1-1", ""));
      ADD_FAILURE() << "no exception";
    } catch (vnt::VelkoLoginRequiredException const&) {
      // Handlers are tried in order, so the specific type is listed before the general one. The
      // row then tells whether the right handler ran.
      EXPECT_TRUE(row.loginRequired);
    } catch (vnt::Exception const& e) {
      EXPECT_FALSE(row.loginRequired);
      EXPECT_EQ(row.status, e.getStatus());
    }
    EXPECT_TRUE(pumpUntil([&] { return !events.log.empty(); }));
    EXPECT_EQ(std::vector<std::string>{row.event}, events.log);
  }

  Events events;
  std::string const sharedId = identity->getSharedAccountId();
  // The same identity upgrades normally after three refusals, so a refusal must leave the guest
  // login usable.
  impl(*identity).upgrade(vnt::Guest("g@x.com", "password1", "2000-1-1", ""));
  EXPECT_EQ(sharedId, identity->getSharedAccountId());
  EXPECT_EQ(vnt::Identity::USER_REGISTERED, identity->getStatus());
  EXPECT_TRUE(pumpUntil([&] { return !events.log.empty(); }));
  EXPECT_EQ(std::vector<std::string>{"upgrade"}, events.log);
}

}  // namespace
}  // namespace identitytest
