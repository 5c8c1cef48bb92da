/*
 * Runs the GameCenter facade against two surroundings: no game service installed, where queries
 * answer false or empty and no listener is called, and a scripted service that the test drives by
 * hand. The scripted service keeps the handler of a request instead of answering, so a test calls
 * the facade first, then invokes the kept handler to play the platform's answer. A strict mock
 * listener checks what comes out, so an unexpected callback fails as surely as a missing one. An
 * expectation has to be set before the call that triggers it, which is either the handler or, for
 * views and refused requests, the facade call itself.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "pf/GameCenter.h"
#include "source/pf/GameService.h"

using pf::GameCenter;
using pf::GameCenterAchievementDescription;
using pf::GameCenterAchievementProgress;
using pf::GameCenterPlayer;
using pf::GameService;
using pf::GameServiceError;
using ::testing::_;
using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::InSequence;
using ::testing::IsEmpty;
using ::testing::StrictMock;

namespace {

// Retrievals and posts have two overloads of their callback, one with a trailing void*. The tests
// pass either nullptr or the address of a local as context: nullptr leads to the short overload, a
// real pointer to the long one. Under StrictMock the wrong overload counts as an unexpected call.
class MockListener : public pf::GameCenterListener {
 public:
  MOCK_METHOD(void, onPlayerStatusChanged, (bool), (override));
  MOCK_METHOD(void, onGameCenterViewPresenting, (), (override));
  MOCK_METHOD(void, onGameCenterViewDismissed, (), (override));
  MOCK_METHOD(void, onAchievementDescriptionsRetrieved, (bool, std::vector<GameCenterAchievementDescription>),
              (override));
  MOCK_METHOD(void, onAchievementDescriptionsRetrieved,
              (bool, std::vector<GameCenterAchievementDescription>, void*), (override));
  MOCK_METHOD(void, onAchievementProgressRetrieved, (bool, std::vector<GameCenterAchievementProgress>), (override));
  MOCK_METHOD(void, onAchievementProgressRetrieved, (bool, std::vector<GameCenterAchievementProgress>, void*),
              (override));
  MOCK_METHOD(void, onFriendsRetrieved, (bool, std::vector<GameCenterPlayer>), (override));
  MOCK_METHOD(void, onFriendsRetrieved, (bool, std::vector<GameCenterPlayer>, void*), (override));
  MOCK_METHOD(void, onPlayersRetrieved, (bool, std::vector<GameCenterPlayer> const&), (override));
  MOCK_METHOD(void, onPlayersRetrieved, (bool, std::vector<GameCenterPlayer> const&, void*), (override));
  MOCK_METHOD(void, onAchievementPosted, (std::string const&, bool), (override));
  MOCK_METHOD(void, onAchievementPosted, (std::string const&, bool, void*), (override));
  MOCK_METHOD(void, onScorePosted, (std::string const&, bool), (override));
  MOCK_METHOD(void, onScorePosted, (std::string const&, bool, void*), (override));
};

// Linux has no game service: the facade answers nothing and reports no support.
TEST(GameCenterTest, WithoutAGameServiceNothingIsAnswered) {
  EXPECT_FALSE(GameCenter::isSupported()) << "false before any facade exists";
  StrictMock<MockListener> listener;  // any callback fails the test
  testsupport::LogCapture log;
  {
    // The inner scope destroys the facade while the strict listener still watches, so a callback
    // made during destruction would fail the test too.
    lang::Ptr<GameCenter> center(new GameCenter(&listener));
    EXPECT_FALSE(GameCenter::isSupported());
    EXPECT_FALSE(center->isLocalPlayerAuthenticated());
    EXPECT_FALSE(center->beginUserInitiatedSignIn());
    GameCenterPlayer const player = center->getLocalPlayer();
    EXPECT_EQ("", player.playerID);
    EXPECT_EQ("", player.alias);
    // The value is never read; the address of this local is what serves as context.
    int token = 0;
    center->postScore("board", 10, &token);
    center->postAchievement("a", 50.0f, nullptr);
    center->retrieveAchievementProgress(nullptr);
    center->retrieveAchievementDescriptions(&token);
    center->retrieveFriends(nullptr);
    center->retrievePlayers({"p1"}, nullptr);
    center->showLeaderboard();
    center->showAchievements();
    center->enablePlatformAchievementPopups(true);
    EXPECT_FALSE(center->isPlatformAchievementPopupSupported());
    EXPECT_FALSE(center->isPlatformAchievementPopupEnabled());
  }
  // With no listener the two retrievals have nobody to answer, and the facade logs that instead.
  // The capture has been running since before the first facade, so the counts of one below also
  // show that the facade with a listener did not log these lines.
  lang::Ptr<GameCenter> unheard(new GameCenter(nullptr));
  unheard->retrieveAchievementProgress(nullptr);
  unheard->retrieveAchievementDescriptions(nullptr);
  auto const progress = log.startingWith("No listener for GameCenter::retrieveAchievementProgress()");
  auto const descriptions = log.startingWith("No listener for GameCenter::retrieveAchievementDescriptions()");
  // Asserted rather than expected, because progress[0] is read below and must exist.
  ASSERT_EQ(1u, progress.size());
  ASSERT_EQ(1u, descriptions.size());
  EXPECT_EQ("", progress[0].tag);
  EXPECT_EQ(1, progress[0].priority);
}

// A game service driven by the test: it keeps each handler until the test answers.
class ScriptedService : public GameService {
 public:
  // The handler is copied and left uncalled. A later request of the same kind overwrites it, so a
  // test must answer a request before making the next one if it wants both answers.
  void authenticateLocalPlayer(Completion const& done) override { authenticate = done; }
  bool isLocalPlayerAuthenticated() override { return signedIn; }
  GameCenterPlayer getLocalPlayer() override { return GameCenterPlayer{"G:1", "Ann"}; }
  void loadFriendIdentifiers(IdentifiersHandler const& done) override { friendIds = done; }
  void loadPlayers(std::vector<std::string> const& ids, PlayersHandler const& done) override {
    requestedPlayers = ids;
    players = done;
  }
  bool supportsCompletionBanner() override { return banner; }
  void reportAchievement(std::string const& id, double percent, bool showBanner, Completion const& done) override {
    // std::to_string prints a double with six decimals, so 100 percent with the banner for "first"
    // is recorded as "first 100.000000 banner".
    reported.push_back(id + " " + std::to_string(percent) + (showBanner ? " banner" : ""));
    achievementDone = done;
  }
  void loadAchievements(ProgressHandler const& done) override { progress = done; }
  void loadAchievementDescriptions(DescriptionsHandler const& done) override { descriptions = done; }
  void reportScore(std::string const& category, int64_t value, Completion const& done) override {
    scores.push_back(category + "=" + std::to_string(value));
    scoreDone = done;
  }
  bool presentLeaderboard(std::string const& category, int64_t timeScope, std::function<void()> const& presenting,
                          LeaderboardClosed const& closed) override {
    shown.push_back("leaderboard '" + category + "' " + std::to_string(timeScope));
    // Called before returning, so the listener hears of the presentation inside the facade's show
    // call. The closing handler is kept, and the test decides when the user leaves the view.
    presenting();
    leaderboardClosed = closed;
    return true;
  }
  bool presentAchievements(std::function<void()> const& presenting, std::function<void()> const& closed) override {
    shown.push_back("achievements");
    presenting();
    achievementsClosed = closed;
    return true;
  }

  bool signedIn = false;
  bool banner = false;
  // Empty until the facade makes the matching request, so testing one of these as a bool tells
  // whether the request reached the service. Calling an empty one would throw
  // std::bad_function_call.
  Completion authenticate, achievementDone, scoreDone;
  IdentifiersHandler friendIds;
  PlayersHandler players;
  ProgressHandler progress;
  DescriptionsHandler descriptions;
  LeaderboardClosed leaderboardClosed;
  std::function<void()> achievementsClosed;
  std::vector<std::string> requestedPlayers, reported, scores, shown;
};

// The service is installed by plain pointer and belongs to the fixture, so TearDown takes it out
// before the member is destroyed. Facades are locals of the test bodies and are gone by then.
class GameCenterServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { pf::installGameService(&service); }
  void TearDown() override { pf::installGameService(nullptr); }

  ScriptedService service;
  StrictMock<MockListener> listener;
};

TEST_F(GameCenterServiceTest, SignInOutcomeReachesTheListener) {
  lang::Ptr<GameCenter> center(new GameCenter(&listener));
  EXPECT_TRUE(GameCenter::isSupported());
  // Asserted, because the handler is called below and an empty one would throw.
  ASSERT_TRUE(service.authenticate) << "the sign-in starts at construction";

  // Set before the answer goes out, so that the service's own state and the null error tell the
  // same story when the facade handles the answer.
  service.signedIn = true;
  EXPECT_CALL(listener, onPlayerStatusChanged(true));
  service.authenticate(nullptr);
  EXPECT_EQ("Ann", center->getLocalPlayer().alias);

  // A platform that does not support the service turns support off for everyone.
  lang::Ptr<GameCenter> second(new GameCenter(&listener));
  // Both facades share one listener, and an expectation without a count means exactly one call.
  // The refusal must therefore be announced once, not once per facade.
  service.signedIn = false;
  GameServiceError const unsupported{GameService::ERROR_NOT_SUPPORTED, "not supported here"};
  EXPECT_CALL(listener, onPlayerStatusChanged(false));
  service.authenticate(&unsupported);
  EXPECT_FALSE(GameCenter::isSupported());
  // The scripted service still answers "G:1" when asked, so the empty ID shows that the facade no
  // longer passes on the service's player.
  EXPECT_EQ("", second->getLocalPlayer().playerID);
}

TEST_F(GameCenterServiceTest, ScoresAreTruncatedAndAnsweredThroughTheRightOverload) {
  lang::Ptr<GameCenter> center(new GameCenter(&listener));
  int token = 0;
  GameServiceError const failed{3, "network"};
  {
    // Expectations made while this object lives must be met in the order written. The block ends
    // before the calls, which is fine because the order is attached to the expectations
    // themselves.
    InSequence order;
    EXPECT_CALL(listener, onScorePosted("board", true));
    EXPECT_CALL(listener, onScorePosted("board", false, &token));
  }
  center->postScore("board", 1234.9, nullptr);
  service.scoreDone(nullptr);
  center->postScore("board", -1.5, &token);
  service.scoreDone(&failed);
  // These two requests are never answered, so the listener expects nothing for them; they are here
  // for the conversion alone.
  center->postScore("board", std::nan(""), nullptr);
  center->postScore("board", 1e30, nullptr);
  // Values are cut toward zero: 1234.9 gives 1234, and -1.5 gives -1 where rounding down would
  // give -2. NaN becomes 0, and 1e30 is held at the largest int64_t, since casting a double
  // outside the integer's range is undefined in C++.
  EXPECT_EQ((std::vector<std::string>{"board=1234", "board=-1", "board=0", "board=9223372036854775807"}),
            service.scores);
}

TEST_F(GameCenterServiceTest, AchievementsCarryTheBannerSettingAndCheckTheirArguments) {
  lang::Ptr<GameCenter> center(new GameCenter(&listener));
  int token = 0;
  center->enablePlatformAchievementPopups(true);
  // The request to show banners is remembered even though the service has none. Once the service
  // reports support, the same setting reads as enabled without being set again, so the answer is
  // worked out at each query.
  EXPECT_FALSE(center->isPlatformAchievementPopupEnabled()) << "the service has no banner";
  service.banner = true;
  EXPECT_TRUE(center->isPlatformAchievementPopupEnabled());

  EXPECT_CALL(listener, onAchievementPosted("first", true, &token));
  center->postAchievement("first", 100.0f, &token);
  service.achievementDone(nullptr);
  EXPECT_EQ(std::vector<std::string>{"first 100.000000 banner"}, service.reported);

  // Invalid requests are answered by the facade itself with false. No scripted handler is
  // involved, so these expectations must stand before the two calls.
  EXPECT_CALL(listener, onAchievementPosted("", false));
  EXPECT_CALL(listener, onAchievementPosted("x", false));
  center->postAchievement("", 10.0f, nullptr);
  // NaN is a separate case because it compares false with everything, so a plain range test could
  // let it through.
  center->postAchievement("x", std::numeric_limits<float>::quiet_NaN(), nullptr);
  EXPECT_EQ(1u, service.reported.size()) << "invalid requests are not sent";
}

TEST_F(GameCenterServiceTest, RetrievalsDeliverWhatCameEvenWithAnError) {
  lang::Ptr<GameCenter> center(new GameCenter(&listener));
  int token = 0;
  testsupport::LogCapture log;
  center->retrieveAchievementProgress(&token);
  // A list and an error arrive together: the listener gets false for the outcome, yet still
  // receives the one entry that came.
  std::vector<GameCenterAchievementProgress> const partial{{"a1", true, 100.0}};
  GameServiceError const failed{5, "timed out"};
  EXPECT_CALL(listener,
              onAchievementProgressRetrieved(false, ElementsAre(Field(&GameCenterAchievementProgress::identifier, "a1")),
                                             &token));
  service.progress(&partial, &failed);
  EXPECT_EQ(1u, log.startingWith("Error getting achievement progress: timed out").size());

  center->retrieveAchievementDescriptions(nullptr);
  EXPECT_CALL(listener, onAchievementDescriptionsRetrieved(true, IsEmpty()));
  // Neither a list nor an error counts as success with an empty list, so the handler has to accept
  // a null list pointer.
  service.descriptions(nullptr, nullptr);
}

TEST_F(GameCenterServiceTest, FriendsNeedASignedInPlayer) {
  lang::Ptr<GameCenter> center(new GameCenter(&listener));
  // The refusal is silent as well: the strict listener has no expectation yet, so an
  // onFriendsRetrieved(false, ...) here would fail.
  center->retrieveFriends(nullptr);
  EXPECT_FALSE(service.friendIds) << "signed out: nothing is requested";

  service.signedIn = true;
  center->retrieveFriends(nullptr);
  // Friends take two requests. The identifiers that arrive here go straight into loadPlayers, and
  // the listener hears nothing until the player data follows.
  service.friendIds({"f1", "f2"}, nullptr);
  EXPECT_EQ((std::vector<std::string>{"f1", "f2"}), service.requestedPlayers);
  EXPECT_CALL(listener, onFriendsRetrieved(true, ElementsAre(Field(&GameCenterPlayer::alias, "Bo"))));
  service.players({GameCenterPlayer{"f1", "Bo"}}, nullptr);

  int token = 0;
  GameServiceError const failed{1, "x"};
  center->retrievePlayers({"p"}, &token);
  EXPECT_CALL(listener, onPlayersRetrieved(false, IsEmpty(), &token));
  // Unlike the achievement progress above, players that arrive with an error are dropped: "Cy" is
  // delivered by the service, but the listener gets an empty list.
  service.players({GameCenterPlayer{"p", "Cy"}}, &failed);
}

TEST_F(GameCenterServiceTest, AnswersAfterTheFacadeIsGoneReachNobody) {
  lang::Ptr<GameCenter> center(new GameCenter(&listener));
  center->postScore("board", 1, nullptr);
  center->retrievePlayers({"p"}, nullptr);
  // Gives up the reference held here, which destroys the facade while the service still holds
  // three of its handlers: score, players and the sign-in begun at construction. Each must notice
  // that its facade is gone.
  center = nullptr;
  service.scoreDone(nullptr);  // the StrictMock fails on any call
  service.players({}, nullptr);
  service.authenticate(nullptr);
}

// One view delegate serves the process: it reopens the leaderboard where the user
// left it and reports to the listener of the facade that first showed a view, or,
// once that facade is gone, of the next one.
TEST_F(GameCenterServiceTest, LeaderboardReopensWhereTheUserLeftIt) {
  StrictMock<MockListener> earlier;
  {
    // The block ends this facade's life while its achievements view is still open, so the view
    // outlives the facade that showed it.
    lang::Ptr<GameCenter> first(new GameCenter(&earlier));
    EXPECT_CALL(earlier, onGameCenterViewPresenting());
    first->showAchievements();
  }
  service.achievementsClosed();  // its facade is gone: nobody hears the dismissal
  // Forgets the first view, so that the comparison at the end covers what follows.
  service.shown.clear();

  lang::Ptr<GameCenter> center(new GameCenter(&listener));
  lang::Ptr<GameCenter> bystander(new GameCenter(nullptr));
  {
    // The five calls are, in order: leaderboard opens, leaderboard closes, the bystander's
    // leaderboard opens, achievements open, achievements close. The bystander's leaderboard is
    // never closed, hence two openings in a row.
    InSequence order;
    EXPECT_CALL(listener, onGameCenterViewPresenting());
    EXPECT_CALL(listener, onGameCenterViewDismissed());
    EXPECT_CALL(listener, onGameCenterViewPresenting());
    EXPECT_CALL(listener, onGameCenterViewPresenting());
    EXPECT_CALL(listener, onGameCenterViewDismissed());
  }
  center->showLeaderboard();
  // The closing handler hands back the category and time scope the user last looked at. The next
  // leaderboard opens with them, although another facade asks for it.
  service.leaderboardClosed("weekly", 1);
  bystander->showLeaderboard();  // reported to the delegate's listener
  center->showAchievements();
  service.achievementsClosed();
  // The first leaderboard opens with an empty category and time scope 2, the delegate's starting
  // values; the second shows the remembered "weekly" and 1.
  EXPECT_EQ((std::vector<std::string>{"leaderboard '' 2", "leaderboard 'weekly' 1", "achievements"}), service.shown);
}

}  // namespace
