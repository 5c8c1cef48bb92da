/*
 * Drives loginWithUI from opening the dialog to the game's callback, with a non-visual dialog that
 * submits preset credentials. Credentials are set before the dialog opens, and answers arrive
 * while the test pumps application updates, so results are read after waiting for them. Sign-in,
 * guest upgrade, refusal, replacement by a second dialog and destruction in mid-request are
 * covered. Several tests sign in as a guest first, because the dialog acts differently when tokens
 * are already held: a sign-up then upgrades the guest instead of registering a new account.
 */
#include <string>
#include <vector>

#include "LoginDialogFixture.h"
#include "identity/IdentityImpl.h"
#include "support/cloud/AccountService.h"
#include "vnt/AccountUUID.h"
#include "vnt/UserProfile.h"

namespace identitytest {
namespace {

using vnt::Identity;
using vnt::LoginUIProviderImpl;

// The identity's dialog login with the platform's non-visual provider, which
// submits the test credentials.
class LoginWithUITest : public LoginDialogFixture {
 protected:
  // Starts the dialog, then pumps updates until one of the two callbacks has answered. A timeout
  // is recorded as a failure but does not stop the calling test, which then sees a result without
  // a success.
  LoginResult loginWithUI(Identity& identity, Identity::LoginView view) {
    LoginResult result;
    identity.loginWithUI(view, result.onSuccess(), result.onFailure());
    EXPECT_TRUE(pumpUntil([&] { return result.done(); }));
    EXPECT_FALSE(result.outsideUpdate);
    return result;
  }

  // True when no log record holds a password or a token value of the cloud.
  ::testing::AssertionResult noSecretIn(LogLines const& log, std::string const& password) {
    // Collects the tokens issued by the identity service and the refresh tokens of the session
    // service, so a leak of either kind is found.
    std::vector<std::string> secrets = m_cloud.identity().issuedTokens();
    for (std::string const& token : testcloud::sessionService(m_cloud).issuedRefreshTokens()) secrets.push_back(token);
    secrets.push_back(password);
    std::string const text = log.allText();
    // A plain substring search over the whole log. An empty secret would match at position 0 in
    // any text, so the password passed in must not be empty.
    for (std::string const& secret : secrets)
      if (text.find(secret) != std::string::npos) return ::testing::AssertionFailure() << "logged: " << secret;
    return ::testing::AssertionSuccess();
  }
};

TEST_F(LoginWithUITest, SignInSucceedsWithTheAccountsProfile) {
  std::string const accountId = testcloud::createEmailAccount(m_cloud, "p@x.com", "secret-password-1");
  LoginUIProviderImpl::setCredentialsForTesting("p@x.com", "secret-password-1", 1, 1, 2000);
  // Declared before the link whose listener refers to it, so it is destroyed after that link.
  int logins = 0;
  lang::Ptr<lang::event::Link> link = lang::event::listen(vnt::identity::Events::CIRRANT_LOGIN, [&]() { ++logins; });
  LogLines log;
  std::unique_ptr<Identity> identity = newIdentity();
  LoginResult const result = loginWithUI(*identity, Identity::VIEW_SIGN_IN);
  EXPECT_EQ(1, result.successes);
  EXPECT_EQ(accountId, identity->getUserProfile().getAccountId());
  EXPECT_EQ(Identity::USER_REGISTERED, identity->getStatus());
  EXPECT_EQ(accountId, m_cloud.identity().authorize(identity->getAccessToken()).id);
  EXPECT_EQ(1u, m_cloud.requestsTo("POST", "/identity/3.0/mivo/login").size());
  // The success callback may run before the login event is delivered, hence the extra wait.
  EXPECT_TRUE(pumpUntil([&] { return logins >= 1; }));
  EXPECT_EQ(1u, log.containing("|IdentityImpl::loginWithUI").size());
  EXPECT_TRUE(noSecretIn(log, "secret-password-1"));
}

TEST_F(LoginWithUITest, AvatarThatCannotBeFetchedNeitherFailsTheSignInNorSplitsItsResults) {
  std::string const accountId = testcloud::createEmailAccount(m_cloud, "p@x.com", "secret-password-1");
  testsupport::addMissingAvatar(m_cloud, accountId);
  LoginUIProviderImpl::setCredentialsForTesting("p@x.com", "secret-password-1", 1, 1, 2000);
  std::unique_ptr<Identity> identity = newIdentity();
  ASSERT_EQ(1, login(*identity).successes);  // a guest's tokens are held first

  LoginResult const result = loginWithUI(*identity, Identity::VIEW_SIGN_IN);
  EXPECT_EQ(1, result.successes) << result.message;
  // The profile and the tokens of this sign-in are both kept.
  EXPECT_EQ(accountId, identity->getUserProfile().getAccountId());
  EXPECT_EQ(accountId, m_cloud.identity().authorize(identity->getAccessToken()).id);
  EXPECT_EQ(identity->getIdentityBase()->getRefreshTokenValue(), stored("VelkoIdentityRefreshToken"));
  // The stored profile still names the picture that could not be fetched: the failure costs the
  // image, not the profile data.
  EXPECT_NE(std::string::npos, stored("CloudUserProfile_default").find("missing.png"));
}

TEST_F(LoginWithUITest, GuestRegistrationUpgradesTheAccountAndRenewsTheDeviceId) {
  // The numbers are day, month and year: 3, 4, 1990 appears in the upgrade request as
  // birthday=1990-4-3, without padding zeros.
  LoginUIProviderImpl::setCredentialsForTesting("new@x.com", "secret-password-2", 3, 4, 1990);
  std::unique_ptr<Identity> identity = newIdentity();
  ASSERT_EQ(1, login(*identity).successes);
  ASSERT_EQ(Identity::USER_GUEST, identity->getStatus());
  std::string const sharedId = identity->getSharedAccountId();
  // Has to be read before the dialog runs. The upgrade request carries this old id, and the id is
  // replaced by the time the dialog reports success.
  std::string const uuidBefore = vnt::getAccountUUID();
  // Created after the guest login, so the exact list compared below starts with the dialog's own
  // events.
  AnalyticsCapture analytics;
  LogLines log;

  LoginResult const result = loginWithUI(*identity, Identity::VIEW_SIGN_UP);
  EXPECT_EQ(1, result.successes);
  EXPECT_EQ(sharedId, identity->getSharedAccountId());
  EXPECT_EQ(Identity::USER_REGISTERED, identity->getStatus());
  EXPECT_EQ("new@x.com", identity->getUserProfile().getParameter("email"));
  EXPECT_NE(uuidBefore, vnt::getAccountUUID());
  std::vector<testsupport::Request> const upgrades = m_cloud.requestsTo("POST", "/identity/3.0/guest/upgrade");
  ASSERT_EQ(1u, upgrades.size());
  EXPECT_EQ("persistentGuid=" + uuidBefore + "&email=new%40x.com&password=secret-password-2&birthday=1990-4-3&locale=en",
            upgrades[0].body);
  // The guest keeps its account through the upgrade; a plain registration on top would create a
  // second one.
  EXPECT_TRUE(m_cloud.requestsTo("POST", "/identity/2.0/mivo/register").empty());
  EXPECT_EQ((std::vector<std::string>{"IDEvent ShowView/Register1", "IDEvent UserAction/setBirthDay",
                                      "IDEvent ShowView/Register2", "IDEvent UserAction/selectGenderMale",
                                      "IDEvent ShowView/ThanksForRegistering", "Identity: hide view"}),
            analytics.events());
  EXPECT_TRUE(noSecretIn(log, "secret-password-2"));
}

TEST_F(LoginWithUITest, RefusedRegistrationSendsOnceAndCancelsOnce) {
  // No credentials set: the empty address is refused with 400.
  std::unique_ptr<Identity> identity = newIdentity();
  // No guest login comes first, so this sign-up goes to the register path and not to the upgrade
  // path.
  LoginResult const result = loginWithUI(*identity, Identity::VIEW_SIGN_UP);
  // A few more passes give a repeated request or a second callback the chance to appear before the
  // counts are checked.
  for (int i = 0; i < 3; ++i) vnt::Application::update();
  EXPECT_EQ(0, result.successes);
  EXPECT_EQ(1, result.failures);
  EXPECT_EQ(Identity::ERROR_USER_CANCELLED_LOGIN, result.code);
  EXPECT_EQ("User cancelled login", result.message);
  std::vector<testsupport::Request> const sent = m_cloud.requestsTo("POST", "/identity/2.0/mivo/register");
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ("email=&password=&birthday=2000-1-1&locale=en", sent[0].body);
}

TEST_F(LoginWithUITest, CancelReachesTheGameAPassAfterTheDialogsCallback) {
  // A wrong password cancels the non-visual dialog; count the passes between the
  // dialog's cancel (its "Identity: Hide view" event) and the game's callback.
  testcloud::createEmailAccount(m_cloud, "p@x.com", "password1");
  LoginUIProviderImpl::setCredentialsForTesting("p@x.com", "wrong-password", 1, 1, 2000);
  std::unique_ptr<Identity> identity = newIdentity();
  AnalyticsCapture analytics;
  LoginResult result;
  identity->loginWithUI(Identity::VIEW_SIGN_IN, result.onSuccess(), result.onFailure());
  // Counting must start at the dialog's cancel, so this waits until the hide event is the latest
  // one recorded.
  ASSERT_TRUE(pumpUntil([&] { return !analytics.events().empty() && analytics.events().back() == "Identity: Hide view"; }));
  int passes = 0;
  // Counts calls of the condition, including the one that finds the result done. A total of 3
  // therefore means that two calls still found it open.
  EXPECT_TRUE(pumpUntil([&] {
    ++passes;
    return result.done();
  }));
  EXPECT_EQ(3, passes);  // the dialog's callback, then the game's, then the check
  EXPECT_EQ(1, result.failures);
  EXPECT_EQ(1, result.code);
}

TEST_F(LoginWithUITest, SecondDialogReplacesTheFirstWhoseCallAnswersAsCancelled) {
  testcloud::createEmailAccount(m_cloud, "p@x.com", "password1");
  LoginUIProviderImpl::setCredentialsForTesting("p@x.com", "password1", 1, 1, 2000);
  std::unique_ptr<Identity> identity = newIdentity();
  ASSERT_EQ(1, login(*identity).successes);
  // Two seconds keep the first sign-in unanswered while the second dialog is opened over it.
  m_cloud.inject(testcloud::Fault("POST", "/identity/3.0/mivo/login").delay(std::chrono::milliseconds(2000)));
  LoginResult first;
  size_t const before = m_cloud.requests().size();
  identity->loginWithUI(Identity::VIEW_SIGN_IN, first.onSuccess(), first.onFailure());
  // Taking the count before the call and waiting for one more makes sure the first dialog has a
  // request under way when it is replaced.
  ASSERT_TRUE(m_cloud.waitForRequests(before + 1));
  // The first dialog goes with its requests: its call answers once, as a cancel,
  // before the second call's success.
  LoginResult second;
  bool firstBeforeSecond = false;
  // Kept in a variable so that the lambda below can note whether the first call has answered and
  // then pass the success on.
  Identity::LoginSuccess const secondDone = second.onSuccess();
  identity->loginWithUI(Identity::VIEW_SIGN_IN, [&]() {
    firstBeforeSecond = first.done();
    secondDone();
  }, second.onFailure());
  ASSERT_TRUE(pumpUntil([&] { return second.done(); }));
  // Updates past the second success would bring out a late or repeated answer of the first call.
  for (int i = 0; i < 3; ++i) vnt::Application::update();
  EXPECT_EQ(1, second.successes);
  EXPECT_EQ(0, second.failures);
  EXPECT_TRUE(firstBeforeSecond);
  EXPECT_EQ(0, first.successes);
  EXPECT_EQ(1, first.failures);
  EXPECT_EQ(Identity::ERROR_USER_CANCELLED_LOGIN, first.code);
  EXPECT_FALSE(first.outsideUpdate);
}

TEST_F(LoginWithUITest, FailedProfileFetchAfterTheDialogReportsItsStatus) {
  testcloud::createEmailAccount(m_cloud, "p@x.com", "password1");
  LoginUIProviderImpl::setCredentialsForTesting("p@x.com", "password1", 1, 1, 2000);
  std::vector<int> errors;
  lang::Ptr<lang::event::Link> link =
      lang::event::listen(vnt::identity::Events::CIRRANT_LOGIN_ERROR, [&](int status) { errors.push_back(status); });
  std::unique_ptr<Identity> identity = newIdentity();
  ASSERT_EQ(1, login(*identity).successes);
  // Injected after the guest login, so that login cannot run into the fault and the dialog's own
  // profile fetch does.
  m_cloud.inject(testcloud::Fault("GET", "/identity/3.0/profile/own").fail(503));
  LoginResult const result = loginWithUI(*identity, Identity::VIEW_SIGN_IN);
  EXPECT_EQ(1, result.failures);
  EXPECT_EQ(503, result.code);
  EXPECT_EQ("Unable to fetch user profile", result.message);
  // The event carries the same status as the callback, and it is reported once.
  EXPECT_EQ(std::vector<int>{503}, errors);
}

TEST_F(LoginWithUITest, IdentityDestroyedDuringASignInCallsNothingBack) {
  testcloud::createEmailAccount(m_cloud, "p@x.com", "password1");
  LoginUIProviderImpl::setCredentialsForTesting("p@x.com", "password1", 1, 1, 2000);
  // Declared outside the scope below, because the callbacks refer to it and it must outlive the
  // identity.
  LoginResult result;
  {
    std::unique_ptr<Identity> identity = newIdentity();
    ASSERT_EQ(1, login(*identity).successes);
    m_cloud.inject(testcloud::Fault("POST", "/identity/3.0/mivo/login").delay(std::chrono::milliseconds(2000)));
    size_t const before = m_cloud.requests().size();
    identity->loginWithUI(Identity::VIEW_SIGN_IN, result.onSuccess(), result.onFailure());
    ASSERT_TRUE(m_cloud.waitForRequests(before + 1));
  }
  // The implementation object can outlive the Identity that owned it while a request is pending.
  // Waiting for the instance count to reach zero makes the final check cover its teardown too.
  EXPECT_TRUE(pumpUntil([] { return vnt::identity::IdentityImpl::instanceCount() == 0; }));
  for (int i = 0; i < 3; ++i) vnt::Application::update();
  // Neither callback may run, since the game that destroyed the identity may have dropped whatever
  // they refer to.
  EXPECT_FALSE(result.done());
}

}  // namespace
}  // namespace identitytest
