#pragma once

// A vnt::Identity signed in to a test cloud, for the tests of services that take
// one:
//
//   VNT_CLOUD_IDENTITY_ENVIRONMENT();        // once per test program
//   testcloud::TestCloud cloud;
//   std::unique_ptr<vnt::Identity> identity = testsupport::signedInIdentity(cloud);
//
// The environment fixes the program's data folder the way a game does before it
// builds an identity, and points the social facade at a token file that does not
// exist, so no test reads the user's own.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "social/SocialImpl.h"
#include "support/ChildProcess.h"
#include "support/Pump.h"
#include "support/TempFolder.h"
#include "support/cloud/TestCloud.h"
#include "util/JSON.h"
#include "vnt/Application.h"
#include "vnt/Identity.h"
#include "vnt/IdentityBase.h"
#include "vnt/storage/SecureStorage.h"

namespace testsupport {

class CloudIdentityEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    m_folder.reset(new TempFolder());
    vnt::Application::initializeWithPath(m_folder->path());
    vnt::Social::Impl::setAccessTokenFilePath(m_folder->path() + "/no-token-file");
  }
  void TearDown() override { m_folder.reset(); }

 private:
  std::unique_ptr<TempFolder> m_folder;
};

inline vnt::Identity::Params cloudIdentityParams(testcloud::TestCloud const& cloud,
                                                 std::string const& serverUrl = std::string()) {
  vnt::Identity::Params params;
  params.serverUrl = serverUrl.empty() ? cloud.serverUrl() : serverUrl;
  params.clientId = cloud.clientId();
  params.clientVersion = "1.0";
  params.clientSecret = cloud.clientSecret();
  return params;
}

// The environment of a child process (support/ChildProcess.h) that signs in to
// `cloud` as the account of `refreshToken`: read back by childIdentityParams().
inline std::vector<std::string> childIdentityVariables(testcloud::TestCloud const& cloud,
                                                       std::string const& refreshToken) {
  return {"VNT_TEST_SERVER=" + cloud.serverUrl(), "VNT_TEST_CLIENT_ID=" + cloud.clientId(),
          "VNT_TEST_CLIENT_SECRET=" + cloud.clientSecret(), "VNT_TEST_REFRESH_TOKEN=" + refreshToken};
}

// In the child: stores the parent's refresh token in the child's data folder (set
// before) and returns the parameters of the parent's cloud, so that a login signs
// in to that account. Without VNT_TEST_REFRESH_TOKEN in the environment the
// folder's stored token is left as it is.
inline vnt::Identity::Params childIdentityParams() {
  if (std::getenv("VNT_TEST_REFRESH_TOKEN"))
    vnt::storage::SecureStorage().set("VelkoIdentityRefreshToken", childVariable("VNT_TEST_REFRESH_TOKEN"));
  vnt::Identity::Params params;
  params.serverUrl = childVariable("VNT_TEST_SERVER");
  params.clientId = childVariable("VNT_TEST_CLIENT_ID");
  params.clientVersion = "1.0";
  params.clientSecret = childVariable("VNT_TEST_CLIENT_SECRET");
  return params;
}

// An automatic login of `identity`, pumped until it answers; a fatal failure
// when it fails.
inline void loginAuto(vnt::Identity& identity) {
  // Shared with the callbacks: a login that outlasts the bound reports into it.
  struct Outcome {
    int successes = 0;
    int failures = 0;
    std::string message;
  };
  auto outcome = std::make_shared<Outcome>();
  identity.login(
      vnt::Identity::LOGIN_AUTO, [outcome] { ++outcome->successes; },
      [outcome](int, std::string const& m) {
        ++outcome->failures;
        outcome->message = m;
      });
  ASSERT_TRUE(pumpUntil([outcome] { return outcome->successes + outcome->failures > 0; }));
  ASSERT_EQ(1, outcome->successes) << outcome->message;
}

// A new guest account of `cloud`, signed in (automatic login) through
// `serverUrl` (the cloud's own by default). Fails the test when the login fails.
inline std::unique_ptr<vnt::Identity> signedInIdentity(testcloud::TestCloud& cloud,
                                                       std::string const& serverUrl = std::string()) {
  // No refresh token of an earlier test's cloud: that login would be refused first.
  vnt::storage::SecureStorage store;
  for (char const* key : {"VelkoIdentityRefreshToken", "CloudUserProfile_default", "session_configuration"})
    store.set(key, "");
  std::unique_ptr<vnt::Identity> identity(new vnt::Identity(cloudIdentityParams(cloud, serverUrl)));
  loginAuto(*identity);
  return identity;
}

// Another account on the same identity, as a game's account switch does: a
// logout, then a login with `refreshToken` (that account's; "" for a new guest
// account). Fails the test when the login fails.
inline void signInAgain(vnt::Identity& identity, std::string const& refreshToken) {
  identity.logout();
  vnt::storage::SecureStorage().set("VelkoIdentityRefreshToken", refreshToken);
  loginAuto(identity);
}

// The refresh token of the account signed in last, to sign in to it again.
inline std::string storedRefreshToken() { return vnt::storage::SecureStorage().get("VelkoIdentityRefreshToken"); }

// The session logins `cloud` has received.
inline size_t signInCount(testcloud::TestCloud const& cloud) {
  return cloud.requestsTo("POST", "/session/1/apps/" + cloud.clientId() + "/sessions").size();
}

// The next request sent under `identity` signs in again first, and `cloud` holds
// that login for `hold`: the worker sending it waits inside the identity's own
// code, where a game's shutdown (the service, then the identity, at once) finds
// it. Wait until signInCount grows.
inline void holdNextSignIn(testcloud::TestCloud& cloud, vnt::Identity& identity, std::chrono::milliseconds hold) {
  identity.getIdentityBase()->resetAccessToken();
  cloud.inject(testcloud::Fault("POST", "/session/1/apps/" + cloud.clientId() + "/sessions").delay(hold));
}

// Gives the account's own profile an avatar image that `cloud` does not serve.
inline void addMissingAvatar(testcloud::TestCloud& cloud, std::string const& accountId) {
  testcloud::AccountRecord record;
  ASSERT_TRUE(cloud.identity().account(accountId, record));
  util::JSON profile;
  profile.parse(record.profile);
  util::JSON asset;
  asset["url"] = cloud.url("/files/missing.png");
  asset["hash"] = std::string("h");
  asset["dimension"] = 64;
  asset["size"] = 10;
  profile["personal"]["imageAssets"] = std::vector<util::JSON>{asset};
  cloud.identity().setProfile(accountId, profile.toString(false));
}

}  // namespace testsupport

#define VNT_CLOUD_IDENTITY_ENVIRONMENT()                                  \
  static ::testing::Environment* const vnt_cloud_identity_environment_ = \
      ::testing::AddGlobalTestEnvironment(new ::testsupport::CloudIdentityEnvironment)
