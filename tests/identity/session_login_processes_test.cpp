// Two starts of a fresh installation at once (no refresh token stored): one of
// them creates the installation's account and the other signs in to it, so no
// second account is left unreachable with what was bought in it.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "io/FolderRoots.h"
#include "support/ChildProcess.h"
#include "support/FileSizeLimitZero.h"
#include "support/cloud/CloudIdentity.h"
#include "support/cloud/SessionService.h"
#include "vnt/Identity.h"
#include "vnt/UserProfile.h"
#include "vnt/storage/SecureStorage.h"

VNT_CLOUD_IDENTITY_ENVIRONMENT();

namespace {

// In a child: its folder, made the data folder, and its name, from the parent.
void takeOrders(std::string& folder, std::string& name) {
  folder = testsupport::childVariable("VNT_TEST_FOLDER");
  name = testsupport::childVariable("VNT_TEST_NAME");
  ASSERT_FALSE(folder.empty() || name.empty());
  io::detail::setAppdataPath(folder);
}

// One start of the game in a child process on the parent's folder and cloud:
// on the parent's word it signs in (automatic login) and writes its account id.
TEST(SessionLoginProcessesChild, DISABLED_Game) {
  std::string folder;
  std::string name;
  ASSERT_NO_FATAL_FAILURE(takeOrders(folder, name));
  vnt::Identity identity(testsupport::childIdentityParams());
  std::ofstream(folder + "/ready-" + name);
  ASSERT_TRUE(testsupport::waitForFile(folder + "/go"));
  ASSERT_NO_FATAL_FAILURE(testsupport::loginAuto(identity));
  std::ofstream(folder + "/account-" + name) << identity.getUserProfile().getAccountId();
}

// A start whose disk is full from its login to the parent's word, so that the
// account it makes has its refresh token in memory only: it says it signed in,
// and on the word frees the disk, writes its account id and ends (the registry's
// last write stores the token then).
TEST(SessionLoginProcessesChild, DISABLED_GameOnAFullDisk) {
  std::string folder;
  std::string name;
  ASSERT_NO_FATAL_FAILURE(takeOrders(folder, name));
  vnt::Identity identity(testsupport::childIdentityParams());
  std::string account;
  {
    testsupport::FileSizeLimitZero const fullDisk;
    ASSERT_NO_FATAL_FAILURE(testsupport::loginAuto(identity));
    account = identity.getUserProfile().getAccountId();
    std::ofstream(folder + "/signed-in-" + name);  // empty: made on a full disk too
    ASSERT_TRUE(testsupport::waitForFile(folder + "/end"));
  }
  std::ofstream(folder + "/account-" + name) << account;
}

// A start that may be refused: it writes the account it signed in to, or
// "refused" when its login failed.
TEST(SessionLoginProcessesChild, DISABLED_GameThatMayBeRefused) {
  std::string folder;
  std::string name;
  ASSERT_NO_FATAL_FAILURE(takeOrders(folder, name));
  vnt::Identity identity(testsupport::childIdentityParams());
  int successes = 0;
  int failures = 0;
  identity.login(vnt::Identity::LOGIN_AUTO, [&] { ++successes; }, [&](int, std::string const&) { ++failures; });
  ASSERT_TRUE(testsupport::pumpUntil([&] { return successes + failures > 0; }));
  std::ofstream(folder + "/account-" + name) << (successes ? identity.getUserProfile().getAccountId() : "refused");
}

std::string readAccount(std::string const& folder, std::string const& name) {
  std::string account;
  std::ifstream(folder + "/account-" + name) >> account;
  return account;
}

TEST(SessionLoginProcesses, TwoStartsOfAFreshInstallationMakeOneAccount) {
  testcloud::TestCloud cloud;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    std::string const folder = io::detail::appdataPath() + "/fresh-" + std::to_string(round);
    std::filesystem::create_directories(folder);
    // No refresh token: a fresh installation.
    std::vector<std::string> variables = testsupport::childIdentityVariables(cloud, "");
    variables.push_back("VNT_TEST_FOLDER=" + folder);
    std::vector<std::unique_ptr<testsupport::ChildProcess>> games;
    for (char const* name : {"1", "2"}) {
      std::vector<std::string> own = variables;
      own.push_back(std::string("VNT_TEST_NAME=") + name);
      games.emplace_back(new testsupport::ChildProcess("SessionLoginProcessesChild.DISABLED_Game", own));
      ASSERT_TRUE(testsupport::waitForFile(folder + "/ready-" + name));
    }
    std::ofstream(folder + "/go");
    for (auto& game : games) ASSERT_TRUE(game->succeeded());
    std::string const first = readAccount(folder, "1");
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first, readAccount(folder, "2"));

    // The next start signs in to that account with the token stored last.
    std::filesystem::remove(folder + "/ready-3");
    std::vector<std::string> restart = testsupport::childIdentityVariables(cloud, "");
    restart.erase(restart.begin() + 3);  // the refresh token: the stored one is kept
    restart.insert(restart.end(), {"VNT_TEST_FOLDER=" + folder, "VNT_TEST_NAME=3"});
    testsupport::ChildProcess next("SessionLoginProcessesChild.DISABLED_Game", restart);
    ASSERT_TRUE(testsupport::waitForFile(folder + "/ready-3"));
    ASSERT_TRUE(next.succeeded());
    EXPECT_EQ(first, readAccount(folder, "3"));
  }
}

// The first start makes the account but cannot store its token (a full disk):
// until the token is stored, a second start finds none and must not make a second
// account; it is refused, and the next start signs in to the first account.
TEST(SessionLoginProcesses, AStartWhileTheFirstAccountsTokenIsNotStoredMakesNoSecondAccount) {
  testcloud::TestCloud cloud;
  std::string const folder = io::detail::appdataPath() + "/unstored";
  std::filesystem::create_directories(folder);
  auto const start = [&](char const* test, char const* name) {
    std::vector<std::string> variables = testsupport::childIdentityVariables(cloud, "");
    variables.erase(variables.begin() + 3);  // the refresh token: the folder's is kept
    variables.insert(variables.end(), {"VNT_TEST_FOLDER=" + folder, std::string("VNT_TEST_NAME=") + name});
    return std::unique_ptr<testsupport::ChildProcess>(new testsupport::ChildProcess(test, variables));
  };
  std::unique_ptr<testsupport::ChildProcess> const first = start("SessionLoginProcessesChild.DISABLED_GameOnAFullDisk", "1");
  ASSERT_TRUE(testsupport::waitForFile(folder + "/signed-in-1"));
  ASSERT_EQ(1u, testcloud::sessionService(cloud).accounts().size());

  std::unique_ptr<testsupport::ChildProcess> const second = start("SessionLoginProcessesChild.DISABLED_GameThatMayBeRefused", "2");
  ASSERT_TRUE(second->succeeded());
  std::ofstream(folder + "/end");
  ASSERT_TRUE(first->succeeded());
  std::string const account = readAccount(folder, "1");
  EXPECT_FALSE(account.empty());
  EXPECT_EQ("refused", readAccount(folder, "2"));
  std::vector<std::string> const signedIn = testcloud::sessionService(cloud).accounts();
  EXPECT_EQ(std::set<std::string>{account}, std::set<std::string>(signedIn.begin(), signedIn.end()));

  std::unique_ptr<testsupport::ChildProcess> const next = start("SessionLoginProcessesChild.DISABLED_Game", "3");
  ASSERT_TRUE(testsupport::waitForFile(folder + "/ready-3"));
  std::ofstream(folder + "/go");
  ASSERT_TRUE(next->succeeded());
  EXPECT_EQ(account, readAccount(folder, "3"));
}

// Two identities of one process on a fresh installation: the login that starts
// while the other's exchange is under way waits for that account, then signs in
// to it, instead of making a second one.
TEST(SessionLoginProcesses, TwoIdentitiesOfOneProcessMakeOneAccount) {
  testcloud::TestCloud cloud;
  vnt::storage::SecureStorage().set("VelkoIdentityRefreshToken", "");
  vnt::Identity first(testsupport::cloudIdentityParams(cloud));
  vnt::Identity second(testsupport::cloudIdentityParams(cloud));
  std::shared_ptr<testcloud::Hold> const hold =
      cloud.inject(testcloud::Fault("POST", "/session/1/apps/" + cloud.clientId() + "/sessions").hold());
  int successes = 0;
  int failures = 0;
  auto const login = [&](vnt::Identity& identity) {
    identity.login(
        vnt::Identity::LOGIN_AUTO, [&] { ++successes; }, [&](int, std::string const&) { ++failures; });
  };
  login(first);
  ASSERT_TRUE(testsupport::pumpUntil([&] { return hold->taken(); }));
  login(second);
  // Time for the second login to reach the account's exchange, were it not to
  // wait; well inside the lock's wait.
  auto const until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  ASSERT_TRUE(testsupport::pumpUntil([&] { return std::chrono::steady_clock::now() > until; }));
  hold->release();
  ASSERT_TRUE(testsupport::pumpUntil([&] { return successes + failures == 2; }));
  EXPECT_EQ(2, successes);
  EXPECT_EQ(1u, testcloud::sessionService(cloud).accounts().size());
  EXPECT_EQ(first.getUserProfile().getAccountId(), second.getUserProfile().getAccountId());
}

}  // namespace
