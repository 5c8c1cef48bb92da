// vnt::OnlineMatchmaker against the test cloud's matchmaking service, whose
// lobby matches hand out flows of its flow router; the last test joins one.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "flow/FlowImpl.h"
#include "matchmaking/OnlineMatchmakerImpl.h"
#include "net/HttpRequest.h"
#include "support/LogCapture.h"
#include "support/Pump.h"
#include "support/ThrowingLog.h"
#include "support/cloud/CloudIdentity.h"
#include "support/cloud/MatchmakingService.h"
#include "vnt/Exception.h"
#include "vnt/Flow.h"
#include "vnt/Identity.h"
#include "vnt/OnlineMatchmaker.h"

// Drives a matchmaker against a test cloud whose replies can be delayed or replaced, then checks
// both what the callbacks reported and which requests reached the cloud. The fixture signs in a
// player for the test and builds the matchmaker on first use. Callbacks handed out by an Answers
// object append to its lists, and a test pumps until those lists have the size it expects before
// it reads them. Destroying the matchmaker leaves its Impl to finish on its own, so tests and
// teardown wait for the instance count to fall to zero.
VNT_CLOUD_IDENTITY_ENVIRONMENT();

namespace {

using testsupport::pumpUntil;
using testsupport::ThrowingLog;
using vnt::OnlineMatchmaker;
using Result = OnlineMatchmaker::Response;
using Names = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

// Ends in a slash so that tests can append a lobby and an action, as in "casual/match". The lobby
// list lives at the same path without the slash and is therefore written out where it is needed.
std::string const LOBBY = "/matchmaking/1.0/lobby/";

// One answer of any kind: the response with the names or account ids and flow id.
struct Answer {
  Result response;
  Names names;
  std::string flowId;
  // Sampled while the callback runs, since afterwards a test can no longer tell where the call
  // came from.
  bool insideUpdate = false;
};

// Collects answers by kind. The callbacks capture this object's address, so it must stay in place
// and outlive the last callback that can still arrive.
struct Answers {
  // Each list is in order of arrival, which need not be the order of the calls: a held match that
  // was started first may answer behind refusals of later calls.
  std::vector<Answer> fetched, joined, left;

  OnlineMatchmaker::FetchLobbiesCallback onFetch() {
    return [this](Result const& r, Names const& names) { fetched.push_back(Answer{r, names, "", testsupport::insideUpdate()}); };
  }
  OnlineMatchmaker::JoinLobbyCallback onJoin() {
    return [this](Result const& r, Names const& ids, std::string const& flowId) {
      joined.push_back(Answer{r, ids, flowId, testsupport::insideUpdate()});
    };
  }
  OnlineMatchmaker::LeaveLobbyCallback onLeave() {
    return [this](Result const& r) { left.push_back(Answer{r, Names(), "", testsupport::insideUpdate()}); };
  }
  // Includes every kind of answer, so a count of 0 shows that no callback of this object ran at
  // all.
  size_t count() const { return fetched.size() + joined.size() + left.size(); }
};

class OnlineMatchmakerTest : public ::testing::Test {
 protected:
  // The player has to exist before matchmaker() is called, because that passes on the raw pointer.
  void SetUp() override { m_player = testsupport::signedInIdentity(m_cloud); }
  void TearDown() override {
    // Goes first: a test left early by a failed ASSERT may have calls open whose Answers are
    // already gone, and the pumping below must not deliver to them.
    m_matchmaker.reset();
    // Work of the destroyed matchmaker may still be running. Waiting here keeps it from reaching
    // into the destruction of the player and the cloud, or into the instance counts of the next
    // test.
    EXPECT_TRUE(pumpUntil([] { return OnlineMatchmaker::Impl::instances() == 0; }));
    // Flows of a test leave their relay on workers after the test's scope.
    EXPECT_TRUE(pumpUntil([] { return vnt::Flow::Impl::instances() == 0; }));
  }

  // Builds a matchmaker if there is none, so the first call after a reset gives a new one. Tests
  // that destroy it in a loop rely on this; otherwise calls share one instance and its match slot.
  OnlineMatchmaker& matchmaker() {
    if (!m_matchmaker) m_matchmaker.reset(new OnlineMatchmaker(m_player.get()));
    return *m_matchmaker;
  }
  testcloud::MatchmakingState& service() { return testcloud::matchmaking(m_cloud); }
  // Counts since the last clearRequests(). The path is compared in its escaped form, for example
  // with "a%2Fb%20c" for the lobby "a/b c".
  size_t sent(std::string const& method, std::string const& path) const {
    return m_cloud.requestsTo(method, path).size();
  }

  // Declaration order matters: members are destroyed in reverse, so the matchmaker goes before the
  // identity it points to, and the identity before the cloud it signed in to.
  testcloud::TestCloud m_cloud;
  std::unique_ptr<vnt::Identity> m_player;
  std::unique_ptr<OnlineMatchmaker> m_matchmaker;
};

TEST_F(OnlineMatchmakerTest, ANullIdentityIsRefused) {
  try {
    OnlineMatchmaker refused(nullptr);
    // Reached only if the constructor returns, so a missing exception fails the test too.
    ADD_FAILURE() << "constructed";
  } catch (vnt::Exception const& e) {
    EXPECT_STREQ("OnlineMatchmaker: Identity is null.", e.what());
  }
}

TEST_F(OnlineMatchmakerTest, BadArgumentsAreRefusedBeforeTheBusyCheckAndACancelEndsTheHeldMatch) {
  Answers answers;
  matchmaker().joinLobby("casual", 30, answers.onJoin());
  // Until the match is in the lobby its own request could still be on the way and raise the count
  // taken next.
  ASSERT_TRUE(service().waitForWaiting("casual", 1));
  size_t const requests = m_cloud.requests().size();

  // 31 and -1 lie just outside the accepted range of 0 to 30. With a match already held, they
  // would be answered as "already in progress" if the busy check came first.
  matchmaker().joinLobby("casual", 31, answers.onJoin());
  matchmaker().joinLobby("casual", -1, answers.onJoin());
  // A dot name is a special case in a URL: "lobby/../match" resolves to "match" one level up, so
  // escaping alone would not keep it a lobby name.
  matchmaker().joinLobby("..", 5, answers.onJoin());
  // Name and timeout are valid here, so this is the call that gets as far as the busy check.
  matchmaker().joinLobby("casual", 5, answers.onJoin());
  matchmaker().leaveLobby(".", answers.onLeave());
  // Even a refusal known at once is not reported from inside the call; it waits for the pump.
  EXPECT_EQ(0u, answers.count());
  ASSERT_TRUE(pumpUntil([&] { return answers.count() == 5; }));
  // The five refusals were decided locally: the cloud saw no request beyond those of the held
  // match.
  EXPECT_EQ(requests, m_cloud.requests().size());
  struct Expected {
    Result::ResultType result;
    char const* message;
  };
  Expected const refusals[] = {
      {Result::ERROR_INVALID_TIMEOUT, "Timeout value 31 is not valid. The maximum allowed timeout is 30 seconds."},
      {Result::ERROR_INVALID_TIMEOUT, "Timeout value -1 is not valid. The maximum allowed timeout is 30 seconds."},
      {Result::ERROR_INVALID_LOBBY, "The lobby name was invalid"},
      {Result::ERROR_ALREADY_IN_PROGRESS, "This instance has already joined or is currently joining a lobby"},
  };
  // The four refused joins come first and in call order. The held match, though started before
  // them, is still open.
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(refusals[i].result, answers.joined[i].response.result);
    EXPECT_EQ(refusals[i].message, answers.joined[i].response.message);
    EXPECT_TRUE(answers.joined[i].names.empty());
    EXPECT_TRUE(answers.joined[i].insideUpdate);
  }
  EXPECT_EQ(Result::ERROR_INVALID_LOBBY, answers.left[0].response.result);

  // The first match still waits; its cancel ends it with 204.
  matchmaker().leaveLobby("casual", answers.onLeave());
  // Five joins are the four refusals plus the held match; two leaves are the refused one plus this
  // one.
  ASSERT_TRUE(pumpUntil([&] { return answers.joined.size() == 5 && answers.left.size() == 2; }));
  EXPECT_EQ(Result::CANCELED, answers.joined[4].response.result);
  EXPECT_EQ("The request was canceled", answers.joined[4].response.message);
  EXPECT_TRUE(answers.joined[4].names.empty());
  EXPECT_EQ("", answers.joined[4].flowId);
  EXPECT_EQ(Result::SUCCESS, answers.left[1].response.result);
  EXPECT_EQ("ok", answers.left[1].response.message);
  // The match asked for 30 s in milliseconds.
  EXPECT_EQ(R"({"timeout":30000})", m_cloud.requestsTo("POST", LOBBY + "casual/match")[0].body);

  // Free again: a new match, refused by the service for want of players.
  matchmaker().joinLobby("casual", 0, answers.onJoin());
  // A timeout of 0 is the lower end of the range and is accepted. An answer from the service, not
  // a busy refusal, shows that the canceled match gave its slot back.
  ASSERT_TRUE(pumpUntil([&] { return answers.joined.size() == 6; }));
  EXPECT_EQ(Result::ERROR_NO_OTHER_PLAYERS, answers.joined[5].response.result);
}

TEST_F(OnlineMatchmakerTest, StatusesAndRepliesMapToResultsAndMessages) {
  // Selects the call to make, the route to fake and the list in Answers to read.
  enum Kind { LIST, MATCH, CANCEL };
  struct Case {
    char const* name;
    Kind kind;
    // 0 means that no fault is injected and the service's own answer is tested. Match rows always
    // inject, so they need a real status.
    int status;
    char const* body;
    Result::ResultType result;
    char const* message;
    // What was read before an error is still handed on: a list with one good and one nameless room
    // gives ERROR_GENERAL together with {"a"}.
    Names names;  // lobby names or account ids
    char const* flowId;
  };
  // Used when the reply could be read but lacks what is needed, and for an empty match body. A
  // body that is not JSON gets the general text of its call instead.
  char const* const INTERPRET = "An error occurred while interpreting the message from the server";
  char const* const JOIN = "An unexpected error occurred while attempting to join the lobby.";
  char const* const LOBBIES = "An unexpected error occurred while retrieving the lobbies.";
  // A match without a flow is still a success with an empty flow id, while an account without an
  // id is an error that keeps the flow id and the accounts before it.
  Case const cases[] = {
      {"list", LIST, 0, "", Result::SUCCESS, "ok", {"casual", "ranked"}, ""},
      {"list: a name missing", LIST, 200, R"({"lobbyRooms":[{"name":"a"},{"id":"b"}]})", Result::ERROR_GENERAL,
       INTERPRET, {"a"}, ""},
      {"list: no rooms", LIST, 200, "{}", Result::ERROR_GENERAL, INTERPRET, {}, ""},
      {"list: not JSON", LIST, 200, "<html>", Result::ERROR_GENERAL, LOBBIES, {}, ""},
      {"list: 500", LIST, 500, "{}", Result::ERROR_GENERAL, LOBBIES, {}, ""},
      {"match: accounts and flow", MATCH, 200, R"({"flow":{"flowId":"f-1"},"accounts":[{"id":"a"},{"id":"b"}]})",
       Result::SUCCESS, "ok", {"a", "b"}, "f-1"},
      {"match: no flow", MATCH, 200, R"({"accounts":[{"id":"a"}]})", Result::SUCCESS, "ok", {"a"}, ""},
      {"match: an id missing", MATCH, 200, R"({"flow":{"flowId":"f-2"},"accounts":[{"id":"a"},{}]})",
       Result::ERROR_GENERAL, INTERPRET, {"a"}, "f-2"},
      {"match: empty body", MATCH, 200, "", Result::ERROR_GENERAL, INTERPRET, {}, ""},
      {"match: not JSON", MATCH, 200, "<html>", Result::ERROR_GENERAL, JOIN, {}, ""},
      {"match: 204", MATCH, 204, "", Result::CANCELED, "The request was canceled", {}, ""},
      {"match: 400", MATCH, 400, "{}", Result::ERROR_INVALID_LOBBY, "The lobby name was invalid", {}, ""},
      {"match: 404", MATCH, 404, "{}", Result::ERROR_NO_OTHER_PLAYERS,
       "There were no other players to match with in the lobby", {}, ""},
      {"match: 500", MATCH, 500, "{}", Result::ERROR_GENERAL, JOIN, {}, ""},
      {"cancel: 200", CANCEL, 200, "{}", Result::SUCCESS, "ok", {}, ""},
      {"cancel: 404", CANCEL, 0, "", Result::ERROR_INVALID_LOBBY,
       "The player was not in the lobby or the lobby doesn't exist", {}, ""},
      {"cancel: 500", CANCEL, 500, "boom", Result::ERROR_GENERAL,
       "An error occurred while invoking url with method 'lobby/casual/cancel'. Error message was: 'boom'. "
       "HTTP Response code was: 500",
       {}, ""},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    // New for each row, while the matchmaker is shared by the rows. A match row thus also depends
    // on the earlier ones having freed the slot.
    Answers answers;
    Answer const* answer = nullptr;
    if (c.kind == LIST) {
      if (c.status) m_cloud.inject(testcloud::Fault("GET", "/matchmaking/1.0/lobby").answer(c.status, c.body));
      matchmaker().fetchLobbies(answers.onFetch());
      ASSERT_TRUE(pumpUntil([&] { return !answers.fetched.empty(); }));
      // Points into the vector, which stays valid because the row makes one call and nothing is
      // appended before the checks.
      answer = &answers.fetched[0];
    } else if (c.kind == MATCH) {
      // Before the route: a match waits there for another player.
      m_cloud.inject(testcloud::Fault("POST", LOBBY + "casual/match").answer(c.status, c.body).beforeRoute());
      matchmaker().joinLobby("casual", 0, answers.onJoin());
      ASSERT_TRUE(pumpUntil([&] { return !answers.joined.empty(); }));
      answer = &answers.joined[0];
    } else {
      if (c.status)
        m_cloud.inject(testcloud::Fault("GET", LOBBY + "casual/cancel").answer(c.status, c.body).beforeRoute());
      matchmaker().leaveLobby("casual", answers.onLeave());
      ASSERT_TRUE(pumpUntil([&] { return !answers.left.empty(); }));
      answer = &answers.left[0];
    }
    EXPECT_EQ(c.result, answer->response.result);
    EXPECT_EQ(c.message, answer->response.message);
    EXPECT_EQ(c.names, answer->names);
    EXPECT_EQ(c.flowId, answer->flowId);
  }
}

TEST_F(OnlineMatchmakerTest, RequestsWithoutReplyAreNetworkErrorsAndAStalledMatchEndsWithinItsBound) {
  // The limits are process-wide defaults, so they are saved here and must be put back for the
  // tests that follow.
  net::HttpRequest::Limits const saved = net::HttpRequest::getDefaultLimits();
  // Lets a transfer stall for 300 ms, which ends the list and the cancel quickly.
  net::HttpRequest::setDefaultTransferLimits(300, 0);
  // One fault for each of the three calls below. The delay of 20 s is far beyond the 8 s allowed
  // at the end, so no reply can arrive in time.
  m_cloud.inject(testcloud::Fault("*", "/matchmaking/1.0/*").delay(std::chrono::seconds(20)).times(3));
  Answers answers;
  auto const start = Clock::now();
  matchmaker().fetchLobbies(answers.onFetch());
  matchmaker().leaveLobby("casual", answers.onLeave());
  // The match waits without a byte by design: only its own bound of 0 + 5 s ends it.
  matchmaker().joinLobby("casual", 0, answers.onJoin());
  // Kept in a variable instead of asserted here: a failing ASSERT leaves the test at once and
  // would skip restoring the limits.
  bool const listAndCancel = pumpUntil([&] { return answers.fetched.size() + answers.left.size() == 2; });
  net::HttpRequest::setDefaultTransferLimits(saved.stallMilliseconds, saved.totalMilliseconds);
  ASSERT_TRUE(listAndCancel);
  ASSERT_TRUE(pumpUntil([&] { return answers.joined.size() == 1; }));
  auto const took = Clock::now() - start;
  for (Answer const* a : {&answers.fetched[0], &answers.left[0], &answers.joined[0]}) {
    EXPECT_EQ(Result::ERROR_NETWORK, a->response.result);
    EXPECT_EQ("HTTP Request timed out. Matchmaking service unreachable", a->response.message);
  }
  // The lower bound shows that the 300 ms stall limit did not cut the match short; the upper one
  // leaves 3 s of slack over its 5 s.
  EXPECT_GE(took, std::chrono::milliseconds(5000));
  EXPECT_LT(took, std::chrono::milliseconds(8000));
}

TEST_F(OnlineMatchmakerTest, NamesWithSlashAndSpaceStayOneSegment) {
  service().setLobbies({"a/b c"});
  Answers answers;
  matchmaker().fetchLobbies(answers.onFetch());
  matchmaker().joinLobby("a/b c", 0, answers.onJoin());
  // The cancel goes once the match has ended: sent beside it, it may cancel it.
  ASSERT_TRUE(pumpUntil([&] { return answers.count() == 2; }));
  // Nobody waits in the lobby by now, so the service answers this cancel with 404, which is
  // reported as ERROR_INVALID_LOBBY.
  matchmaker().leaveLobby("a/b c", answers.onLeave());
  ASSERT_TRUE(pumpUntil([&] { return answers.count() == 3; }));
  EXPECT_EQ((Names{"a/b c"}), answers.fetched[0].names);
  // The service found the listed lobby (not 400) and had nobody waiting there.
  EXPECT_EQ(Result::ERROR_NO_OTHER_PLAYERS, answers.joined[0].response.result);
  EXPECT_EQ(Result::ERROR_INVALID_LOBBY, answers.left[0].response.result);
  // The slash must travel as %2F and the space as %20. A plain slash would split the name into two
  // path segments and address something other than the lobby.
  EXPECT_EQ(1u, sent("POST", LOBBY + "a%2Fb%20c/match"));
  EXPECT_EQ(1u, sent("GET", LOBBY + "a%2Fb%20c/cancel"));
}

TEST_F(OnlineMatchmakerTest, DestructionWhileAMatchIsPendingSendsOneCancelAndCallsNothing) {
  // The lobby of a cancel still running on destruction ("" for none): one of the
  // match's lobby ends the match itself; one of another lobby does not, and the
  // match's own cancel goes out beside it.
  auto const heldCancel = std::chrono::seconds(3);
  for (std::string const running : {"", "ranked", "casual"}) {
    SCOPED_TRACE("a cancel running for '" + running + "'");
    // Makes the counts below apply to this pass alone.
    m_cloud.clearRequests();
    Answers answers;
    // The previous pass destroyed the matchmaker, so this call also builds a new one.
    matchmaker().joinLobby("ranked", 30, answers.onJoin());
    ASSERT_TRUE(service().waitForWaiting("ranked", 1));
    if (!running.empty()) {
      m_cloud.inject(testcloud::Fault("GET", LOBBY + running + "/cancel").delay(heldCancel));
      matchmaker().leaveLobby(running, answers.onLeave());
      // Two requests are the match and the running cancel. Without the wait, destruction could
      // come before the cancel was sent and a different case would be tested.
      ASSERT_TRUE(m_cloud.waitForRequests(2));
    }
    auto const start = Clock::now();
    m_matchmaker.reset();
    // Well under the held cancel's time.
    EXPECT_LT(Clock::now() - start, heldCancel / 2);
    ASSERT_TRUE(pumpUntil([] { return OnlineMatchmaker::Impl::instances() == 0; }));
    // The player must be out of the lobby as well, not just unreported.
    EXPECT_TRUE(service().waitForWaiting("ranked", 0));
    // The condition is never met, so this pumps for the full second to give a stray callback its
    // chance. The false result is expected and ignored.
    pumpUntil([] { return false; }, std::chrono::seconds(1));
    EXPECT_EQ(0u, answers.count());
    // For "ranked" this one request is the cancel that was already running; for "" and "casual" it
    // is the one sent by the destruction.
    EXPECT_EQ(1u, sent("GET", LOBBY + "ranked/cancel"));
  }
}

// The match request reaches the service's lobby only after a cancel sent after it
// (another connection, handled first): the cancel finds nobody and answers 404.
TEST_F(OnlineMatchmakerTest, ACancelThatOvertakesItsMatchIsRepeatedUntilTheMatchEnds) {
  // Holds the match back for 500 ms before it gets to the lobby, which leaves the cancel time to
  // arrive first.
  m_cloud.inject(testcloud::Fault("POST", LOBBY + "casual/match").delay(std::chrono::milliseconds(500)).beforeRoute());
  Answers answers;
  matchmaker().joinLobby("casual", 5, answers.onJoin());
  matchmaker().leaveLobby("casual", answers.onLeave());
  ASSERT_TRUE(pumpUntil([&] { return answers.joined.size() == 1 && answers.left.size() == 1; }));
  EXPECT_EQ(Result::CANCELED, answers.joined[0].response.result) << answers.joined[0].response.message;
  EXPECT_EQ("The request was canceled", answers.joined[0].response.message);
  EXPECT_EQ(Result::SUCCESS, answers.left[0].response.result) << answers.left[0].response.message;
  EXPECT_EQ("ok", answers.left[0].response.message);
  // At least two: the first found nobody, and a later one met the match once it was in the lobby.
  // How many go out between depends on timing.
  EXPECT_GE(sent("GET", LOBBY + "casual/cancel"), 2u);
  EXPECT_TRUE(service().waitForWaiting("casual", 0));

  // A cancel for a lobby the match is not in is sent once.
  m_cloud.clearRequests();
  m_cloud.inject(testcloud::Fault("POST", LOBBY + "casual/match").delay(std::chrono::milliseconds(500)).beforeRoute());
  matchmaker().joinLobby("casual", 0, answers.onJoin());
  // The 404 for this lobby says nothing about the open match, so it is final and the match runs on
  // to its own result.
  matchmaker().leaveLobby("ranked", answers.onLeave());
  ASSERT_TRUE(pumpUntil([&] { return answers.joined.size() == 2 && answers.left.size() == 2; }));
  EXPECT_EQ(Result::ERROR_INVALID_LOBBY, answers.left[1].response.result);
  EXPECT_EQ(Result::ERROR_NO_OTHER_PLAYERS, answers.joined[1].response.result);
  EXPECT_EQ(1u, sent("GET", LOBBY + "ranked/cancel"));
}

// A's match is pending when the game switches to account B: its cancel is A's to
// send, and B's token would only earn 404 after 404 until A's match ends.
TEST_F(OnlineMatchmakerTest, ACancelOfAMatchOfTheAccountSignedInBeforeIsNotSentUnderTheNextOne) {
  Answers answers;
  matchmaker().joinLobby("casual", 2, answers.onJoin());
  ASSERT_TRUE(service().waitForWaiting("casual", 1));
  // Read before the switch, which changes the account on the same Identity object that the
  // matchmaker keeps using.
  std::string const mine = m_player->getSharedAccountId();
  ASSERT_NO_FATAL_FAILURE(testsupport::signInAgain(*m_player, ""));
  ASSERT_NE(mine, m_player->getSharedAccountId());
  // The scenario needs the match to be still open after the switch. It is held for 2 s, so a slow
  // sign-in stops the test here with a clear reason.
  ASSERT_TRUE(answers.joined.empty()) << "the switch took longer than the held match";

  matchmaker().leaveLobby("casual", answers.onLeave());
  ASSERT_TRUE(pumpUntil([&] { return answers.joined.size() == 1 && answers.left.size() == 1; }));
  // The leave is answered as a network error although nothing was sent, as the request count on
  // the next line confirms.
  EXPECT_EQ(Result::ERROR_NETWORK, answers.left[0].response.result) << answers.left[0].response.message;
  EXPECT_EQ(0u, sent("GET", LOBBY + "casual/cancel"));
  // A's match ends on its own time limit.
  EXPECT_EQ(Result::ERROR_NO_OTHER_PLAYERS, answers.joined[0].response.result) << answers.joined[0].response.message;
  // Gives a late second answer to the same leave a full second to show up.
  pumpUntil([] { return false; }, std::chrono::seconds(1));
  EXPECT_EQ(1u, answers.left.size());
}

// A 401 to A's match arriving after the switch to B: the repeat with a fresh login
// would put B in the lobby, which B never asked for.
TEST_F(OnlineMatchmakerTest, AMatchIsNotRepeatedUnderTheAccountSignedInAfterIt) {
  // The 401 is held for 1.5 s, which is the time available for switching accounts.
  m_cloud.inject(testcloud::Fault("POST", LOBBY + "casual/match")
                     .answer(401, "{}")
                     .delay(std::chrono::milliseconds(1500))
                     .beforeRoute());
  Answers answers;
  matchmaker().joinLobby("casual", 5, answers.onJoin());
  // The request has to be out under the first account before the switch; otherwise it would simply
  // be sent as the second one.
  ASSERT_TRUE(pumpUntil([&] { return sent("POST", LOBBY + "casual/match") == 1; }));
  ASSERT_NO_FATAL_FAILURE(testsupport::signInAgain(*m_player, ""));
  ASSERT_TRUE(answers.joined.empty()) << "the switch took longer than the held match";
  ASSERT_TRUE(pumpUntil([&] { return answers.joined.size() == 1; }));
  EXPECT_EQ(Result::ERROR_NETWORK, answers.joined[0].response.result) << answers.joined[0].response.message;
  // Still the one request from before the switch: the 401 was not followed by a repeat.
  EXPECT_EQ(1u, sent("POST", LOBBY + "casual/match"));
  EXPECT_TRUE(service().waitForWaiting("casual", 0));
}

// The same race on destruction: the player who quit must not be matched later.
TEST_F(OnlineMatchmakerTest, TheCancelOfADestroyedMatchmakerTakesEffectWhenItOvertookTheMatch) {
  auto const delay = std::chrono::seconds(3);
  // The match gets to the lobby 3 s after it was sent, and thus after the destruction and its
  // first cancel.
  m_cloud.inject(testcloud::Fault("POST", LOBBY + "casual/match").delay(delay).beforeRoute());
  Answers answers;
  // With 10 s to wait, an uncanceled match would still be in the lobby when the other player joins
  // below.
  matchmaker().joinLobby("casual", 10, answers.onJoin());
  ASSERT_TRUE(pumpUntil([&] { return sent("POST", LOBBY + "casual/match") == 1; }));
  auto const start = Clock::now();
  m_matchmaker.reset();
  // Destruction must return in under 1.5 s, so the repeating of the cancel cannot be done by the
  // caller.
  EXPECT_LT(Clock::now() - start, delay / 2);
  // Once the Impl is gone the cancel has done its work, and the lobby is ready for the second
  // player.
  ASSERT_TRUE(pumpUntil([] { return OnlineMatchmaker::Impl::instances() == 0; }));
  EXPECT_EQ(0u, answers.count());

  // Another player finds nobody to be matched with.
  std::unique_ptr<vnt::Identity> other = testsupport::signedInIdentity(m_cloud);
  // Declared after its identity, so that it is destroyed before it.
  OnlineMatchmaker theirs(other.get());
  Answers their;
  theirs.joinLobby("casual", 2, their.onJoin());
  ASSERT_TRUE(pumpUntil([&] { return their.joined.size() == 1; }));
  EXPECT_EQ(Result::ERROR_NO_OTHER_PLAYERS, their.joined[0].response.result) << their.joined[0].response.message;
  EXPECT_TRUE(their.joined[0].names.empty());
}

// The service answers every cancel 404, so the cancel repeats while the match is
// open: only the end of the match worker stops it, however that worker ends.
TEST_F(OnlineMatchmakerTest, AMatchWorkerLeftByAnyExceptionStillAnswersAndEndsTheRepeatOfItsCancel) {
  // Pairs the start of a log message with the kind of exception thrown when it is logged, which
  // picks the place where the worker is interrupted.
  struct Case {
    char const* prefix;
    ThrowingLog::Kind thrown;
  };
  Case const cases[] = {
      {"An exception occurred: ", ThrowingLog::LENGTH_ERROR},  // from the worker's own failure handler
      {"An error occurred while invoking url",
       ThrowingLog::GAME_FAILURE},  // from the exchange's failure, not a std exception
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(std::string(c.thrown == ThrowingLog::LENGTH_ERROR ? "std" : "non-std") + " exception from '" +
                 c.prefix + "'");
    // Stays in force for repeated cancels, so it has to be removed with clearFaults() before the
    // slot is tried again.
    m_cloud.inject(testcloud::Fault("GET", LOBBY + "casual/cancel").answer(404, "{}").beforeRoute().always());
    m_cloud.inject(testcloud::Fault("POST", LOBBY + "casual/match")
                       .answer(500, "{}")
                       .delay(std::chrono::milliseconds(500))
                       .beforeRoute());
    testsupport::ThrowingLog throwing(c.prefix, c.thrown);
    Answers answers;
    matchmaker().joinLobby("casual", 2, answers.onJoin());
    matchmaker().leaveLobby("casual", answers.onLeave());
    // If the end of the worker did not stop the cancel from repeating, the leave would not answer
    // and this wait would run out.
    ASSERT_TRUE(pumpUntil([&] { return answers.joined.size() == 1 && answers.left.size() == 1; },
                          std::chrono::seconds(10)));
    // The caller sees the same result and text as for a plain 500; the exception itself does not
    // show.
    EXPECT_EQ(Result::ERROR_GENERAL, answers.joined[0].response.result);
    EXPECT_EQ("An unexpected error occurred while attempting to join the lobby.", answers.joined[0].response.message);
    EXPECT_EQ(Result::ERROR_INVALID_LOBBY, answers.left[0].response.result);
    m_cloud.clearFaults();

    // The match slot is free again.
    matchmaker().joinLobby("casual", 0, answers.onJoin());
    ASSERT_TRUE(pumpUntil([&] { return answers.joined.size() == 2; }));
    EXPECT_EQ(Result::ERROR_NO_OTHER_PLAYERS, answers.joined[1].response.result);
  }
}

// The cancel worker's last record throws: the leave still answers, and the next
// leave is not refused as one already under way.
TEST_F(OnlineMatchmakerTest, ACancelWorkerLeftByAnyExceptionStillAnswersAndFreesTheLeave) {
  for (ThrowingLog::Kind const thrown : {ThrowingLog::LENGTH_ERROR, ThrowingLog::GAME_FAILURE}) {
    SCOPED_TRACE(thrown == ThrowingLog::LENGTH_ERROR ? "std exception" : "non-std exception");
    m_cloud.inject(testcloud::Fault("GET", LOBBY + "casual/cancel").answer(404, "{}").beforeRoute().always());
    // This is how the message for a 404 on a cancel begins, so the exception strikes when the
    // worker has its result and is about to finish.
    testsupport::ThrowingLog throwing("The player was not in the lobby", thrown);
    Answers answers;
    matchmaker().leaveLobby("casual", answers.onLeave());
    ASSERT_TRUE(pumpUntil([&] { return answers.left.size() == 1; }, std::chrono::seconds(10)));
    // The worker had a 404, but the exception replaces that result with the general failure of a
    // leave.
    EXPECT_EQ(Result::ERROR_GENERAL, answers.left[0].response.result);
    EXPECT_EQ("An unexpected error occurred while attempting to leave the lobby.", answers.left[0].response.message);

    // The 404 fault is still in place, so ERROR_INVALID_LOBBY shows that this leave went through
    // to the service and was not turned away.
    matchmaker().leaveLobby("casual", answers.onLeave());
    ASSERT_TRUE(pumpUntil([&] { return answers.left.size() == 2; }));
    EXPECT_EQ(Result::ERROR_INVALID_LOBBY, answers.left[1].response.result) << answers.left[1].response.message;
    m_cloud.clearFaults();
  }
}

// A lobby list is aborted; a cancel runs to its end (it frees the player's place)
// but reports to nobody.
TEST_F(OnlineMatchmakerTest, DestroyedWithAFetchOrALeaveHeldReturnsAtOnceAndCallsNothing) {
  struct Row {
    char const* call;
    std::string path;
    // A list that was not aborted would keep its Impl alive for up to 60 s. The cancel is allowed
    // to finish, so it is held for just 2 s.
    std::chrono::milliseconds hold;
    // Started later, from within the loop, so that each row builds its own matchmaker and reports
    // to its own Answers.
    std::function<void(Answers&)> start;
  };
  std::vector<Row> const rows = {
      {"fetchLobbies", "/matchmaking/1.0/lobby", std::chrono::seconds(60),
       [this](Answers& a) { matchmaker().fetchLobbies(a.onFetch()); }},
      {"leaveLobby", LOBBY + "casual/cancel", std::chrono::seconds(2),
       [this](Answers& a) { matchmaker().leaveLobby("casual", a.onLeave()); }},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.call);
    Answers answers;
    m_cloud.inject(testcloud::Fault("GET", row.path).delay(row.hold));
    row.start(answers);
    // Destruction is to hit a request in progress, so the cloud must have received it first.
    ASSERT_TRUE(pumpUntil([&] { return sent("GET", row.path) == 1; }));
    auto const start = Clock::now();
    m_matchmaker.reset();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(pumpUntil([] { return OnlineMatchmaker::Impl::instances() == 0; }));
    // Pumps for another 200 ms after the Impl is gone, in case a callback had already been queued.
    auto const frames = Clock::now();
    pumpUntil([&] { return Clock::now() - frames > std::chrono::milliseconds(200); });
    EXPECT_EQ(0u, answers.count());
  }
}

TEST_F(OnlineMatchmakerTest, ACallbackMayStartTheNextMatchOrDestroyTheMatchmaker) {
  Answers answers;
  // If the slot were still taken here, the nested join would be answered with
  // ERROR_ALREADY_IN_PROGRESS instead of going to the service.
  matchmaker().joinLobby("casual", 0, [&](Result const& first, Names const&, std::string const&) {
    answers.joined.push_back(Answer{first, Names(), "", true});
    // The slot is free before the callback runs.
    matchmaker().joinLobby("casual", 0, [&](Result const& second, Names const&, std::string const&) {
      answers.joined.push_back(Answer{second, Names(), "", true});
      // Destroys the matchmaker from inside one of its own callbacks, so the code that makes the
      // call must not depend on the public object afterwards.
      m_matchmaker.reset();
    });
  });
  // Runs beside the matches. Its answer is not checked, because the matchmaker may be destroyed
  // before it arrives.
  matchmaker().fetchLobbies(answers.onFetch());
  ASSERT_TRUE(pumpUntil([&] { return answers.joined.size() == 2; }));
  EXPECT_EQ(Result::ERROR_NO_OTHER_PLAYERS, answers.joined[0].response.result);
  EXPECT_EQ(Result::ERROR_NO_OTHER_PLAYERS, answers.joined[1].response.result);
  ASSERT_TRUE(pumpUntil([] { return OnlineMatchmaker::Impl::instances() == 0; }));
}

TEST_F(OnlineMatchmakerTest, TwoPlayersMatchedInALobbyJoinTheReturnedFlowAndExchangeData) {
  std::unique_ptr<vnt::Identity> other = testsupport::signedInIdentity(m_cloud);
  OnlineMatchmaker theirs(other.get());
  Answers mine, their;
  matchmaker().joinLobby("casual", 10, mine.onJoin());
  // Fixes who is first in the lobby; the account lists below are compared in order.
  ASSERT_TRUE(service().waitForWaiting("casual", 1));
  theirs.joinLobby("casual", 10, their.onJoin());
  ASSERT_TRUE(pumpUntil([&] { return mine.joined.size() == 1 && their.joined.size() == 1; }));
  Answer const& a = mine.joined[0];
  Answer const& b = their.joined[0];
  ASSERT_EQ(Result::SUCCESS, a.response.result) << a.response.message;
  ASSERT_EQ(Result::SUCCESS, b.response.result) << b.response.message;
  // Both players get the same full list, each including their own account.
  Names const players{m_player->getSharedAccountId(), other->getSharedAccountId()};
  EXPECT_EQ(players, a.names);
  EXPECT_EQ(players, b.names);
  ASSERT_FALSE(a.flowId.empty());
  EXPECT_EQ(a.flowId, b.flowId);

  // Declared before the flows, so it outlives them and the handler that writes to it.
  std::vector<std::string> received;
  vnt::Flow first(m_player.get(), vnt::Flow::StateChangedHandler());
  vnt::Flow second(other.get(), vnt::Flow::StateChangedHandler());
  // Set before the join so that no data can arrive without a handler.
  second.setDataReceivedHandler(
      [&](std::vector<unsigned char> const& bytes) { received.emplace_back(bytes.begin(), bytes.end()); });
  int joined = 0;
  // Shared by both flows. It counts failed joins too, so a failure is reported by the EXPECT
  // rather than by a wait that runs out.
  auto const onJoined = [&](vnt::Flow::Response const& r) {
    EXPECT_EQ(vnt::Flow::Response::SUCCESS, r.result) << r.message;
    ++joined;
  };
  first.join(a.flowId, onJoined);
  second.join(b.flowId, onJoined);
  // A successful join response is not enough to send: both ends must also be connected, which is
  // polled because no state handler was given.
  ASSERT_TRUE(pumpUntil([&] {
    return joined == 2 && first.getConnectionState() == vnt::Flow::CONNECTED &&
           second.getConnectionState() == vnt::Flow::CONNECTED;
  }));
  std::string const hello = "hello, matched player";
  first.send(std::vector<unsigned char>(hello.begin(), hello.end()));
  ASSERT_TRUE(pumpUntil([&] { return !received.empty(); }));
  EXPECT_EQ(hello, received[0]);
}

}  // namespace
