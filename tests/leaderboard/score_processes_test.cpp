// Score queues of several processes of one game on one data folder (the game
// started twice, on one account or two): scores queued while the service
// refuses them are kept in each account's file beside the other process's, and
// once the service takes them every score goes out under its own account.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "io/FolderRoots.h"
#include "leaderboard/LeaderboardImpl.h"
#include "support/ChildProcess.h"
#include "support/Pump.h"
#include "support/cloud/CloudIdentity.h"
#include "support/cloud/LeaderboardService.h"
#include "util/JSON.h"
#include "vnt/Identity.h"
#include "vnt/Leaderboard.h"
#include "vnt/UserProfile.h"
#include "vnt/storage/LocalStorage.h"

VNT_CLOUD_IDENTITY_ENVIRONMENT();

namespace {

using vnt::Leaderboard;

char const* const SCORE_PATH = "/leaderboard/1.0/score";
int const SCORES = 3;  // each player's, in each run

// The level of a player's score: unique to the player and the run.
std::string levelOf(std::string const& player, std::string const& run, int n) {
  return player + "-" + run + "-" + std::to_string(n);
}

// One player, run in a child process on the parent's folder and cloud: signs
// in with the refresh token it is given, tells the parent, and on the parent's
// word submits its scores one by one. Each call sends the account's whole
// queue; "refused" expects every call to fail and its scores to stay queued,
// "taken" every call to succeed.
TEST(ScoreProcessesChild, DISABLED_Player) {
  std::string const folder = testsupport::childVariable("VNT_TEST_FOLDER");
  std::string const player = testsupport::childVariable("VNT_TEST_PLAYER");
  std::string const run = testsupport::childVariable("VNT_TEST_RUN");
  ASSERT_FALSE(folder.empty() || player.empty() || run.empty());
  io::detail::setAppdataPath(folder);
  vnt::Identity identity(testsupport::childIdentityParams());
  int logins = 0;
  identity.login(
      vnt::Identity::LOGIN_AUTO, [&logins] { ++logins; }, [](int, std::string const&) { FAIL() << "login failed"; });
  ASSERT_TRUE(testsupport::pumpUntil([&logins] { return logins > 0; }));
  ASSERT_EQ(testsupport::childVariable("VNT_TEST_ACCOUNT"), identity.getUserProfile().getAccountId());
  std::ofstream(folder + "/ready-" + player);
  ASSERT_TRUE(testsupport::waitForFile(folder + "/go-" + run));

  std::string const expect = testsupport::childVariable("VNT_TEST_EXPECT");
  int successes = 0;
  int failures = 0;
  {
    Leaderboard leaderboard(&identity);
    for (int n = 0; n < SCORES; ++n) {
      Leaderboard::Score score(levelOf(player, run, n));
      score.setPoints(100 + n);
      leaderboard.submitScore(
          score, [&successes] { ++successes; },
          [&failures](Leaderboard::ErrorCode code) {
            EXPECT_EQ(Leaderboard::ERROR_NETWORK, code);
            ++failures;
          });
    }
    ASSERT_TRUE(testsupport::pumpUntil([&] { return successes + failures == SCORES; }));
    if (expect == "online") {
      // Scores the other process's send held were answered as kept: later calls
      // send what the file still holds.
      auto const queued = [&identity] {
        vnt::storage::LocalStorage store(Leaderboard::Impl::cacheFileName(identity.getUserProfile().getAccountId()));
        util::JSON content;
        content.parse(store.content());
        return content.getArray("scoresToSend").size();
      };
      auto const bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (queued() > 0 && std::chrono::steady_clock::now() < bound) {
        bool answered = false;
        leaderboard.fetchLeaderboardIds([&answered](std::vector<std::string> const&) { answered = true; },
                                        [&answered](Leaderboard::ErrorCode) { answered = true; });
        ASSERT_TRUE(testsupport::pumpUntil([&answered] { return answered; }));
      }
      EXPECT_EQ(0u, queued());
    }
  }
  // Every call answered once.
  EXPECT_EQ(SCORES, successes + failures);
  if (expect == "taken") {
    EXPECT_EQ(SCORES, successes);
  } else if (expect == "refused") {
    EXPECT_EQ(0, successes);
  }
}

class ScoreProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two accounts of this cloud; their refresh tokens sign the players in.
    for (char const* name : {"a", "b"}) {
      std::unique_ptr<vnt::Identity> identity = testsupport::signedInIdentity(m_cloud);
      m_accounts[name] = identity->getUserProfile().getAccountId();
      m_tokens[name] = testsupport::storedRefreshToken();
    }
    ASSERT_NE(m_accounts["a"], m_accounts["b"]);
    for (auto const& account : m_accounts) {
      vnt::storage::LocalStorage store(Leaderboard::Impl::cacheFileName(account.second));
      store.setContent("");
    }
  }

  // Players `names` ("<account>" or "<account><n>") of run `run`, signed in one
  // after the other (the refresh token is kept in the shared folder), then
  // submitting at once. True when each one's test passed.
  bool play(std::vector<std::string> const& names, std::string const& run, char const* expect) {
    std::string const folder = io::detail::appdataPath();
    std::vector<std::unique_ptr<testsupport::ChildProcess>> players;
    for (std::string const& name : names) {
      std::string const account = name.substr(0, 1);
      std::vector<std::string> variables = testsupport::childIdentityVariables(m_cloud, m_tokens[account]);
      variables.insert(variables.end(), {"VNT_TEST_FOLDER=" + folder, "VNT_TEST_PLAYER=" + name, "VNT_TEST_RUN=" + run,
                                         "VNT_TEST_EXPECT=" + std::string(expect),
                                         "VNT_TEST_ACCOUNT=" + m_accounts[account]});
      players.emplace_back(new testsupport::ChildProcess("ScoreProcessesChild.DISABLED_Player", variables));
      if (!testsupport::waitForFile(folder + "/ready-" + name)) return false;
      std::filesystem::remove(folder + "/ready-" + name);
      // A login rotates the stored refresh token: the next player of this
      // account signs in with the new one.
      m_tokens[account] = testsupport::storedRefreshToken();
    }
    std::ofstream(folder + "/go-" + run);
    bool passed = true;
    for (auto& player : players) passed = player->succeeded() && passed;
    return passed;
  }

  // Scores queued in the account's file.
  int queued(std::string const& name) {
    vnt::storage::LocalStorage store(Leaderboard::Impl::cacheFileName(m_accounts[name]));
    util::JSON content;
    content.parse(store.content());
    return static_cast<int>(content.getArray("scoresToSend").size());
  }

  // Every score the service took, as "<level>" under the account whose token
  // sent it, in the order sent.
  std::map<std::string, std::vector<std::string>> sentByAccount() {
    std::map<std::string, std::vector<std::string>> sent;
    for (testsupport::Request const& request : m_cloud.requestsTo("POST", SCORE_PATH)) {
      std::string const token = request.header("X-Access-Token");
      std::string text;
      if (!testcloud::decryptScores(request.body, token, text)) {
        ADD_FAILURE() << "a submission that does not decrypt under its own token";
        continue;
      }
      // The texts are compact JSON objects one after the other.
      std::string const account = m_cloud.identity().authorize(token).id;
      for (size_t start = 0; start < text.size();) {
        size_t const end = text.find("}}", start) + 2;
        util::JSON score;
        score.parse(text.substr(start, end - start));
        sent[account].push_back(score.getString("level"));
        start = end;
      }
    }
    return sent;
  }

  testcloud::TestCloud m_cloud;
  std::map<std::string, std::string> m_accounts;  // "a", "b": account ids
  std::map<std::string, std::string> m_tokens;    // their refresh tokens
};

TEST_F(ScoreProcesses, QueuedScoresOfTwoProcessesGoOutOnceUnderTheirOwnAccounts) {
  // Two processes of account A and one of B queue their scores at once while
  // the service is down: each account's file holds all of its own.
  m_cloud.inject(testcloud::Fault("POST", SCORE_PATH).fail(503).beforeRoute().always());
  ASSERT_TRUE(play({"a1", "a2", "b1"}, "down", "refused"));
  EXPECT_EQ(2 * SCORES, queued("a"));
  EXPECT_EQ(SCORES, queued("b"));
  m_cloud.clearFaults();
  m_cloud.clearRequests();

  // A and B start again at once, each in a process of its own: each one's
  // first call sends its whole queue under its own token.
  ASSERT_TRUE(play({"a3", "b2"}, "up", "taken"));
  std::map<std::string, std::vector<std::string>> const sent = sentByAccount();
  std::map<std::string, std::multiset<std::string>> byAccount;
  for (auto const& entry : sent) byAccount[entry.first].insert(entry.second.begin(), entry.second.end());
  std::multiset<std::string> expectedA;
  std::multiset<std::string> expectedB;
  for (int n = 0; n < SCORES; ++n) {
    for (char const* player : {"a1", "a2"}) expectedA.insert(levelOf(player, "down", n));
    expectedA.insert(levelOf("a3", "up", n));
    expectedB.insert(levelOf("b1", "down", n));
    expectedB.insert(levelOf("b2", "up", n));
  }
  EXPECT_EQ(2u, byAccount.size());
  EXPECT_EQ(expectedA, byAccount[m_accounts["a"]]);
  EXPECT_EQ(expectedB, byAccount[m_accounts["b"]]);
  EXPECT_EQ(0, queued("a"));
  EXPECT_EQ(0, queued("b"));
}

TEST_F(ScoreProcesses, TwoOnlineProcessesOfOneAccountPostEachScoreOnce) {
  // Their sends overlap: each claims what it posts, so none posts the other's twice.
  m_cloud.inject(testcloud::Fault("POST", SCORE_PATH).delay(std::chrono::milliseconds(100)).times(100));
  ASSERT_TRUE(play({"a1", "a2"}, "online", "online"));
  m_cloud.clearFaults();
  std::map<std::string, std::vector<std::string>> const sent = sentByAccount();
  ASSERT_EQ(1u, sent.size());
  std::multiset<std::string> const posted(sent.begin()->second.begin(), sent.begin()->second.end());
  std::multiset<std::string> expected;
  for (int n = 0; n < SCORES; ++n)
    for (char const* player : {"a1", "a2"}) expected.insert(levelOf(player, "online", n));
  EXPECT_EQ(expected, posted);
  EXPECT_EQ(0, queued("a"));
}

}  // namespace
