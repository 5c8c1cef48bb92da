/*
 * Drives the friends service through connect, disconnect, isConnected and getFriends against the
 * fixture's cloud, and checks the requests sent, the callbacks and the connected event. The work
 * runs on workers and its answers are delivered while the test pumps updates, so a test starts a
 * call, pumps until an answer is counted, and pumps a few more times to catch a second one.
 * Faults, delays and holds at the cloud fix the order in which overlapping exchanges finish. The
 * later tests destroy the service or switch accounts while an exchange is held, then release it
 * and check that nothing reaches the wrong receiver or account.
 */
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FriendsFixture.h"
#include "identity/IdentityImpl.h"
#include "lang/WorkerThreads.h"
#include "support/ThrowingLog.h"
#include "support/cloud/CloudIdentity.h"
#include "support/cloud/TestCloud.h"
#include "util/JSON.h"
#include "vnt/Application.h"
#include "vnt/Exception.h"
#include "vnt/IdentityBase.h"
#include "vnt/UserProfile.h"

VNT_IDENTITY_TEST_ENVIRONMENT();

namespace identitytest {
namespace {

using testsupport::ThrowingLog;
using vnt::friends::FriendsImpl;

// Routes used both to place faults and to count requests, so the two can't drift apart.
char const* const CONNECT = "/identity/2.0/external/connect";
char const* const FRIENDS = "/identity/2.0/friends";
char const* const OWN_PROFILE = "/identity/3.0/profile/own";
char const* const DISCONNECT = "/identity/2.0/external/disconnect";

class FriendsServiceTest : public FriendsFixture {};

TEST_F(FriendsServiceTest, ConnectRegistersTheNetworkUploadsReversedIdsAndAnnouncesAfterTheCallback) {
  std::unique_ptr<vnt::Identity> identity = loggedInIdentity();
  Friends friends(identity.get(), facebookOnly());
  EXPECT_TRUE(friends.isInitialized());  // the account lists no network: nothing to reconnect
  // Drops the sign-in's requests, so the exact counts below belong to the connect alone.
  m_cloud.clearRequests();

  bool eventBeforeCallback = false;
  ConnectResult result;
  friends.connect(
      User::SOCIAL_NETWORK_FACEBOOK,
      [&](User::SocialNetwork network, User::SocialNetworkProfile const& profile) {
        // Notes at the moment of the callback whether the event has been seen; checked afterwards,
        // the order of the two would be lost.
        eventBeforeCallback = !m_connectedEvents.empty();
        result.onSuccess()(network, profile);
      },
      result.onFailure());
  ASSERT_TRUE(pumpUntil([&] { return result.done(); }));
  ASSERT_EQ(1, result.successes);
  EXPECT_EQ("fb-7", result.profile.uid);
  EXPECT_EQ("Flo", result.profile.name);
  EXPECT_FALSE(eventBeforeCallback);
  ASSERT_TRUE(pumpUntil([&] { return !m_connectedEvents.empty(); }));
  EXPECT_EQ(std::vector<User::SocialNetwork>{User::SOCIAL_NETWORK_FACEBOOK}, m_connectedEvents);

  std::vector<testsupport::Request> const connects = m_cloud.requestsTo("POST", CONNECT);
  ASSERT_EQ(1u, connects.size());
  // The avatar and the app id are empty on this network profile, so they are left out of the body.
  EXPECT_EQ(R"({"externalAttributes":{"accessToken":"...","name":"Flo","userId":"fb-7"},"provider":"facebook"})",
            connects[0].body);
  std::vector<testsupport::Request> const uploads = m_cloud.requestsTo("POST", FRIENDS);
  ASSERT_EQ(1u, uploads.size());
  // The network lists fb-1, fb-2, fb-3 and the upload sends them backwards. The server keeps the
  // uploaded order, so this also decides the order in which getFriends returns accounts.
  EXPECT_EQ("networkId=fb-3&networkId=fb-2&networkId=fb-1&networkProvider=facebook", uploads[0].body);
  // The refreshed account profile lists the connection.
  EXPECT_EQ(1u, requestCount("GET", OWN_PROFILE));
  std::vector<User::SocialNetworkProfile> const connected = identity->getUserProfile().getConnectedSocialNetworks();
  ASSERT_EQ(1u, connected.size());
  EXPECT_EQ("fb-7", connected[0].uid);
}

TEST_F(FriendsServiceTest, AvatarThatCannotBeFetchedFailsNeitherConnectNorDisconnect) {
  std::unique_ptr<vnt::Identity> identity = loggedInIdentity();
  // The account's profile now names an avatar that can't be downloaded. Connect and disconnect
  // both refresh the profile, so each runs into it and still has to succeed.
  testsupport::addMissingAvatar(m_cloud, m_cloud.identity().authorize(identity->getAccessToken()).id);
  Friends friends(identity.get(), facebookOnly());
  ConnectResult const connected = connect(friends);
  EXPECT_EQ(1, connected.successes);
  EXPECT_EQ(0, connected.failures);
  EXPECT_TRUE(pumpUntil([&] { return !m_connectedEvents.empty(); }));
  EXPECT_EQ(1u, identity->getUserProfile().getConnectedSocialNetworks().size());

  int successes = 0;
  int failures = 0;
  friends.disconnect(
      User::SOCIAL_NETWORK_FACEBOOK, [&](User::SocialNetwork) { ++successes; }, [&](User::SocialNetwork) { ++failures; });
  // Waits for either outcome, so a wrong failure ends the wait and shows up in the check below
  // instead of as a timeout.
  ASSERT_TRUE(pumpUntil([&] { return successes + failures > 0; }));
  EXPECT_EQ(1, successes);
  EXPECT_TRUE(identity->getUserProfile().getConnectedSocialNetworks().empty());
}

TEST_F(FriendsServiceTest, EmptySocialFriendListStillRegistersAndRefreshesWithoutUpload) {
  std::unique_ptr<vnt::Identity> identity = loggedInIdentity();
  Friends friends(identity.get(), facebookOnly());
  setGraphFriends({});
  m_cloud.clearRequests();
  EXPECT_EQ(1, connect(friends).successes);
  EXPECT_EQ(1u, requestCount("POST", CONNECT));
  // An empty list skips the upload step, but the steps before and after it, registration and
  // profile refresh, still run.
  EXPECT_EQ(0u, requestCount("POST", FRIENDS));
  EXPECT_EQ(1u, requestCount("GET", OWN_PROFILE));
}

// Breaks one step of the connect at a time, at the cloud or at the network, and expects the same
// result: one failure callback with the general error, no event, and a service that accepts the
// next connect. Two rows also let a log listener throw while the failure is being recorded, which
// must not swallow the answer or leave the service stuck.
TEST_F(FriendsServiceTest, FailedConnectStepsEndInFailedWithTheStateBackAndNoEvent) {
  struct Row {
    char const* what;
    char const* failPath;       // a cloud route answering 500, or null
    char const* graphPath;      // a graph route answering 500, or null
    char const* throwingRecord = nullptr;  // a log record a game's listener throws from
    ThrowingLog::Kind thrown = ThrowingLog::GAME_FAILURE;  // ... of this kind
  } const rows[] = {
      {"registration refused", CONNECT, nullptr},
      {"upload refused", FRIENDS, nullptr},
      {"upload refused, its record throws a std exception", FRIENDS, nullptr, "sendFriends failed", ThrowingLog::LENGTH_ERROR},
      {"upload refused, its record throws one of no std type", FRIENDS, nullptr, "sendFriends failed", ThrowingLog::GAME_FAILURE},
      {"profile refresh refused", OWN_PROFILE, nullptr},
      {"network profile unreadable", nullptr, "/graph/me"},
      {"network friend list unreadable", nullptr, "/graph/me/friends"},
  };
  std::unique_ptr<vnt::Identity> identity = loggedInIdentity();
  Friends friends(identity.get(), facebookOnly());
  for (Row const& row : rows) {
    // An earlier row may have left a graph route answering 500, so both are set again before the
    // row breaks its own.
    setGraphProfile("fb-7", "Flo");
    setGraphFriends({{"fb-1", "Ann"}});
    m_connectedEvents.clear();
    // The method is a wildcard, so a row needs just the path of the step it breaks.
    if (row.failPath) m_cloud.inject(testcloud::Fault("*", row.failPath).fail(500).beforeRoute());
    if (row.graphPath) graph().route("GET", row.graphPath, testsupport::Reply::json(500, "{}"));
    std::unique_ptr<testsupport::ThrowingLog> throwing;
    if (row.throwingRecord) throwing.reset(new testsupport::ThrowingLog(row.throwingRecord, row.thrown));
    ConnectResult const failed = connect(friends);
    EXPECT_EQ(1, failed.failures) << row.what;
    EXPECT_EQ(Friends::CONNECT_ERROR_FAILED, failed.error) << row.what;
    if (throwing) {
      EXPECT_TRUE(pumpUntil([&] { return throwing->thrown(); })) << row.what;  // the record follows the answer
    }
    // Removes the listener before the retry, whose own log records must not throw.
    throwing.reset();
    // The road is over: a new connect is accepted (and succeeds now).
    m_cloud.clearFaults();
    setGraphProfile("fb-7", "Flo");
    setGraphFriends({{"fb-1", "Ann"}});
    // Gives a wrongly posted event time to arrive before the list is checked for being empty.
    for (int i = 0; i < 3; ++i) vnt::Application::update();
    EXPECT_TRUE(m_connectedEvents.empty()) << row.what;
    EXPECT_EQ(1, connect(friends).successes) << row.what;
    // The retry's event has to arrive in this round. Left pending past the next row's clear, it
    // would look like an event from that row's failed connect.
    ASSERT_TRUE(pumpUntil([&] { return !m_connectedEvents.empty(); })) << row.what;
  }
}

TEST_F(FriendsServiceTest, SecondConnectWhileTheFirstRunsIsRefusedAndTheFirstCompletes) {
  std::unique_ptr<vnt::Identity> identity = loggedInIdentity();
  Friends friends(identity.get(), facebookOnly());
  // Keeps the first connect's registration out for 300 ms, so the second call surely finds it
  // running.
  m_cloud.inject(testcloud::Fault("POST", CONNECT).delay(std::chrono::milliseconds(300)));
  ConnectResult first;
  friends.connect(User::SOCIAL_NETWORK_FACEBOOK, first.onSuccess(), first.onFailure());
  ConnectResult second;
  friends.connect(User::SOCIAL_NETWORK_FACEBOOK, second.onSuccess(), second.onFailure());
  // The refusal comes synchronously, without an update, and leaves the first connect untouched.
  EXPECT_EQ(1, second.failures);  // before the call returned
  EXPECT_EQ(Friends::CONNECT_ERROR_IN_PROGRESS, second.error);
  ASSERT_TRUE(pumpUntil([&] { return first.done(); }));
  EXPECT_EQ(1, first.successes);
  // Counted again after the first has finished: its success must not be passed to the second
  // call's callbacks as well.
  EXPECT_EQ(1, second.failures + second.successes);
}

// The unknown network is reported as not supported, while values such as 5 and -1, which have no
// service, end in the general failure. Both are answered inside the call and send nothing.
TEST_F(FriendsServiceTest, ConnectOfANetworkWithoutAServiceIsRefusedAtOnceAndBlocksNothing) {
  struct Row {
    User::SocialNetwork network;
    Friends::ConnectError error;
  } const rows[] = {
      {User::SOCIAL_NETWORK_UNKNOWN, Friends::CONNECT_ERROR_NOT_SUPPORTED},
      {User::SocialNetwork(5), Friends::CONNECT_ERROR_FAILED},
      {User::SocialNetwork(-1), Friends::CONNECT_ERROR_FAILED},
  };
  std::unique_ptr<vnt::Identity> identity = loggedInIdentity();
  Friends friends(identity.get(), facebookOnly());
  m_cloud.clearRequests();
  for (Row const& row : rows) {
    // If a refused call left the connecting state set, the second attempt would get the
    // in-progress error instead of the row's.
    for (int attempt = 0; attempt < 2; ++attempt) {  // the second is not "in progress"
      ConnectResult result;
      friends.connect(row.network, result.onSuccess(), result.onFailure());
      EXPECT_EQ(1, result.failures) << row.network;  // before the call returned
      EXPECT_EQ(row.error, result.error) << row.network;
    }
  }
  for (int i = 0; i < 3; ++i) vnt::Application::update();
  EXPECT_TRUE(m_cloud.requests().empty());
  EXPECT_TRUE(m_connectedEvents.empty());
  EXPECT_EQ(1, connect(friends).successes);  // other networks are not held up
}

TEST_F(FriendsServiceTest, IsConnectedComparesTheAccountWithTheNetwork) {
  std::unique_ptr<vnt::Identity> identity = loggedInIdentity();
  Friends friends(identity.get(), facebookOnly());
  auto isConnected = [&](User::SocialNetwork network) {
    // Starts at -1, which matches no expected value, so a call that gives no answer fails the
    // comparison.
    int outcome = -1;  // 0 success, else the error
    friends.isConnected(
        network,
        [&](User::SocialNetwork, User::SocialNetworkProfile const&, User::SocialNetworkProfile const&) { outcome = 0; },
        [&](User::SocialNetwork, User::SocialNetworkProfile const&, User::SocialNetworkProfile const&,
            Friends::IsConnectedError e) { outcome = e; });
    // The callbacks write to a local by reference, so this works because the answer comes before
    // the return; a later one would write to a variable that is gone.
    return outcome;  // the desktop facade answers before the call returns
  };
  EXPECT_EQ(Friends::IS_CONNECTED_ERROR_NOT_SUPPORTED, isConnected(User::SOCIAL_NETWORK_UNKNOWN));
  EXPECT_EQ(Friends::IS_CONNECTED_ERROR_NOT_CONNECTED, isConnected(User::SOCIAL_NETWORK_FACEBOOK));
  ASSERT_EQ(1, connect(friends).successes);

  // The account side stays connected as fb-7 throughout, and the rows change the network side.
  // fb-8 is a mismatch, and so is a profile that can't be read, as it gives no user to match fb-7.
  struct Row {
    char const* what;
    User::SocialNetwork network;
    std::function<void()> arrange;
    int expected;
  } const rows[] = {
      {"same user", User::SOCIAL_NETWORK_FACEBOOK, [] {}, 0},
      {"facade logged out", User::SOCIAL_NETWORK_FACEBOOK,
       [] { vnt::Social::getInstance()->logout(vnt::Social::SERVICE_FACEBOOK); },
       Friends::IS_CONNECTED_ERROR_NOT_LOGGED_IN},
      {"another network user", User::SOCIAL_NETWORK_FACEBOOK, [this] { setGraphProfile("fb-8", "Other"); },
       Friends::IS_CONNECTED_ERROR_USER_MISMATCH},
      {"profile read fails", User::SOCIAL_NETWORK_FACEBOOK,
       [] { graph().route("GET", "/graph/me", testsupport::Reply::json(500, "{}")); },
       Friends::IS_CONNECTED_ERROR_USER_MISMATCH},
      {"network the account lacks", User::SOCIAL_NETWORK_KAKAO_TALK, [] {}, Friends::IS_CONNECTED_ERROR_NOT_CONNECTED},
  };
  for (Row const& row : rows) {
    // The rows leave the facade logged out or its profile changed, so the login and the profile
    // are put back before the next one is arranged.
    vnt::Social::getInstance()->login(vnt::Social::SERVICE_FACEBOOK, vnt::Social::LoginCallback());
    setGraphProfile("fb-7", "Flo");
    row.arrange();
    EXPECT_EQ(row.expected, isConnected(row.network)) << row.what;
  }
}

TEST_F(FriendsServiceTest, DisconnectUnlinksTheNetworkAndKeepsTheState) {
  std::unique_ptr<vnt::Identity> identity = loggedInIdentity();
  Friends friends(identity.get(), facebookOnly());
  ASSERT_EQ(1, connect(friends).successes);
  int successes = 0;
  int failures = 0;
  friends.disconnect(
      User::SOCIAL_NETWORK_FACEBOOK, [&](User::SocialNetwork) { ++successes; }, [&](User::SocialNetwork) { ++failures; });
  // The facade is logged out within the call itself, before the server has been asked; the success
  // callback waits for the server.
  EXPECT_FALSE(vnt::Social::getInstance()->isLoggedIn(vnt::Social::SERVICE_FACEBOOK));  // at once
  ASSERT_TRUE(pumpUntil([&] { return successes + failures > 0; }));
  EXPECT_EQ(1, successes);
  std::vector<testsupport::Request> const sent = m_cloud.requestsTo("POST", "/identity/2.0/external/disconnect");
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ("provider=facebook", sent[0].body);
  EXPECT_TRUE(identity->getUserProfile().getConnectedSocialNetworks().empty());

  // A new connect is accepted (the state stayed CONNECTED, not CONNECTING).
  vnt::Social::getInstance()->login(vnt::Social::SERVICE_FACEBOOK, vnt::Social::LoginCallback());
  // The disconnect logged the facade out, hence the login before this connect.
  EXPECT_EQ(1, connect(friends).successes);

  // A refused disconnect reaches the failure callback.
  m_cloud.inject(testcloud::Fault("POST", "/identity/2.0/external/disconnect").fail(500).beforeRoute());
  // The counters run on from the first disconnect: successes has to stay at 1 while failures goes
  // from 0 to 1 here and to 2 below.
  friends.disconnect(
      User::SOCIAL_NETWORK_FACEBOOK, [&](User::SocialNetwork) { ++successes; }, [&](User::SocialNetwork) { ++failures; });
  ASSERT_TRUE(pumpUntil([&] { return failures > 0; }));
  EXPECT_EQ(1, successes);

  // So does one left by an exception of no std type (a game's log listener).
  {
    // Throws from the record of the server's reply, so the worker is left by an exception that a
    // catch for std::exception wouldn't get.
    testsupport::ThrowingLog throwing("Response: ", ThrowingLog::GAME_FAILURE);
    friends.disconnect(
        User::SOCIAL_NETWORK_FACEBOOK, [&](User::SocialNetwork) { ++successes; }, [&](User::SocialNetwork) { ++failures; });
    ASSERT_TRUE(pumpUntil([&] { return failures > 1; }));
    EXPECT_TRUE(throwing.thrown());
  }
  // Without these updates a second answer to an earlier disconnect could still be waiting and
  // escape the exact counts.
  for (int i = 0; i < 5; ++i) vnt::Application::update();
  EXPECT_EQ(1, successes);
  EXPECT_EQ(2, failures);
}

TEST_F(FriendsServiceTest, ARefusedDisconnectWhoseRecordThrowsStillAnswersOnce) {
  std::unique_ptr<vnt::Identity> identity = loggedInIdentity();
  Friends friends(identity.get(), facebookOnly());
  ASSERT_EQ(1, connect(friends).successes);
  m_cloud.inject(testcloud::Fault("POST", "/identity/2.0/external/disconnect").fail(500).beforeRoute());
  // Here the refusal has already been recognised and the exception comes from recording it. Both
  // the error and the exception lead to a failure, and the caller must still hear just one.
  testsupport::ThrowingLog throwing("disconnect error", ThrowingLog::GAME_FAILURE);
  int successes = 0;
  int failures = 0;
  friends.disconnect(
      User::SOCIAL_NETWORK_FACEBOOK, [&](User::SocialNetwork) { ++successes; }, [&](User::SocialNetwork) { ++failures; });
  ASSERT_TRUE(pumpUntil([&] { return failures > 0; }));
  EXPECT_TRUE(throwing.thrown());
  for (int i = 0; i < 5; ++i) vnt::Application::update();
  EXPECT_EQ(0, successes);
  EXPECT_EQ(1, failures);
}

// Holds back the first of two overlapping calls, so the second would overtake it if the service
// didn't run them in order. The last call decides the final state in both directions.
TEST_F(FriendsServiceTest, ServerFollowsTheLastOfOverlappingConnectAndDisconnect) {
  std::unique_ptr<vnt::Identity> identity = loggedInIdentity();
  std::string const account = m_cloud.identity().authorize(identity->getAccessToken()).id;
  for (bool const connectFirst : {true, false}) {
    SCOPED_TRACE(connectFirst ? "connect, then disconnect" : "disconnect, then connect");
    // The first round ends unlinked, so the service made for the second round finds no network to
    // reconnect, and the test has to connect it itself.
    Friends friends(identity.get(), facebookOnly());
    vnt::Social::getInstance()->login(vnt::Social::SERVICE_FACEBOOK, vnt::Social::LoginCallback());
    if (!connectFirst) {
      // A disconnect needs something to undo, so this round starts connected. It is done before
      // the delay is placed, which would otherwise hit this connect in the wrong round.
      ASSERT_EQ(1, connect(friends).successes);
    }
    // The first call's exchange is held at the server past the second call's.
    m_cloud.inject(testcloud::Fault("POST", connectFirst ? CONNECT : DISCONNECT)
                       .delay(std::chrono::milliseconds(400))
                       .beforeRoute());
    // Both calls write to one list, which records the order of the answers as well as their
    // outcome.
    std::vector<std::string> answers;
    auto const doConnect = [&] {
      friends.connect(
          User::SOCIAL_NETWORK_FACEBOOK,
          [&](User::SocialNetwork, User::SocialNetworkProfile const&) { answers.push_back("connect"); },
          [&](User::SocialNetwork, Friends::ConnectError) { answers.push_back("connect failed"); });
    };
    auto const doDisconnect = [&] {
      friends.disconnect(
          User::SOCIAL_NETWORK_FACEBOOK, [&](User::SocialNetwork) { answers.push_back("disconnect"); },
          [&](User::SocialNetwork) { answers.push_back("disconnect failed"); });
    };
    if (connectFirst) {
      doConnect();
      doDisconnect();
    } else {
      doDisconnect();
      doConnect();
    }
    // Counts answers of either outcome; a failed call ends the wait too and then shows by its
    // text.
    ASSERT_TRUE(pumpUntil([&] { return answers.size() >= 2; }));
    for (int i = 0; i < 5; ++i) vnt::Application::update();
    EXPECT_EQ(connectFirst ? (std::vector<std::string>{"connect", "disconnect"})
                           : (std::vector<std::string>{"disconnect", "connect"}),
              answers);
    // The server and the refreshed account profile end as the last call left them.
    std::string const linked = testcloud::sessionService(m_cloud).linkedAccount("facebook", "fb-7");
    // linkedAccount gives an empty string for a network user with no account. After connect then
    // disconnect the link is gone; the other way round it belongs to the player.
    EXPECT_EQ(connectFirst ? std::string() : account, linked);
    EXPECT_EQ(connectFirst ? 0u : 1u, identity->getUserProfile().getConnectedSocialNetworks().size());
  }
}

TEST_F(FriendsServiceTest, IsConnectedWhileAWorkerRefreshesTheProfile) {
  std::unique_ptr<vnt::Identity> identity = loggedInIdentity();
  Friends friends(identity.get(), facebookOnly());
  ASSERT_EQ(1, connect(friends).successes);
  // The disconnect's worker replaces the account profile while the host's thread
  // keeps reading it.
  m_cloud.inject(testcloud::Fault("GET", OWN_PROFILE).delay(std::chrono::milliseconds(100)));
  int done = 0;
  friends.disconnect(
      User::SOCIAL_NETWORK_FACEBOOK, [&](User::SocialNetwork) { ++done; }, [&](User::SocialNetwork) { ++done; });
  int checks = 0;
  ASSERT_TRUE(pumpUntil([&] {
    // Asks about a network the account doesn't have, so the calls keep reading the account's list
    // of networks and need no answer from the cloud.
    friends.isConnected(
        User::SOCIAL_NETWORK_KAKAO_TALK,
        [&](User::SocialNetwork, User::SocialNetworkProfile const&, User::SocialNetworkProfile const&) { ++checks; },
        [&](User::SocialNetwork, User::SocialNetworkProfile const&, User::SocialNetworkProfile const&,
            Friends::IsConnectedError) { ++checks; });
    return done > 0;
  }));
  // At least one check has to have run while the disconnect was out; otherwise the two threads
  // didn't overlap and the test showed nothing.
  EXPECT_GT(checks, 0);
}

// The friend list has the accounts and their social names, and a profile search adds the global
// names. The network lists three friends but fb-2 has no account, so two users come back.
TEST_F(FriendsServiceTest, GetFriendsCompletesTheListWithNamesFromTheProfileSearch) {
  std::unique_ptr<vnt::Identity> identity = loggedInIdentity();
  std::string const ann = addFriendAccount("facebook", "fb-1", "Annie", "Ann F.");
  std::string const cid = addFriendAccount("facebook", "fb-3", "Cidney");
  Friends friends(identity.get(), facebookOnly());
  ASSERT_EQ(1, connect(friends).successes);

  FriendsResult const result = getFriends(friends);
  ASSERT_EQ(1, result.successes);
  ASSERT_EQ(2u, result.users.size());
  // The service's order: the upload was fb-3, fb-2, fb-1.
  EXPECT_EQ(cid, result.users[0].getAccountId());
  // The search may answer in any order, so each name is checked against its own account.
  EXPECT_EQ("Cidney", result.users[0].getName(User::TYPE_GLOBAL));
  EXPECT_EQ(ann, result.users[1].getAccountId());
  EXPECT_EQ("Annie", result.users[1].getName(User::TYPE_GLOBAL));
  ASSERT_EQ(1u, result.users[1].getSocialNetworkProfiles().size());
  EXPECT_EQ("Ann F.", result.users[1].getSocialNetworkProfiles()[0].name);
}

// Sends getFriends through one kind of reply after another. A 204 is an unexpected status, while
// error replies, a broken transport and an exception from a log listener count as a failed
// request. A valid JSON reply that isn't a friend list is a success without friends. The 401 has
// to come twice, because the first is answered with a repeat that would otherwise succeed.
TEST_F(FriendsServiceTest, GetFriendsOutcomesPerReply) {
  std::unique_ptr<vnt::Identity> identity = loggedInIdentity();
  Friends friends(identity.get(), facebookOnly());
  // Thrown by a game's log listener as the reply comes in: of no std type.
  std::unique_ptr<testsupport::ThrowingLog> throwing;
  struct Row {
    char const* what;
    std::function<void()> arrange;
    int error;  // 0: success with an empty list
  } const rows[] = {
      {"exception of no std type",
       [&] { throwing.reset(new testsupport::ThrowingLog("Response: ", ThrowingLog::GAME_FAILURE)); },
       Friends::GET_FRIENDS_ERROR_REQUEST_FAILED},
      {"204", [this] { m_cloud.inject(testcloud::Fault("GET", FRIENDS).answer(204, "")); },
       Friends::GET_FRIENDS_ERROR_UNEXPECTED_STATUS},
      {"404", [this] { m_cloud.inject(testcloud::Fault("GET", FRIENDS).fail(404)); },
       Friends::GET_FRIENDS_ERROR_REQUEST_FAILED},
      {"401 after the retry", [this] { m_cloud.inject(testcloud::Fault("GET", FRIENDS).fail(401).times(2)); },
       Friends::GET_FRIENDS_ERROR_REQUEST_FAILED},
      {"200 that is no list", [this] { m_cloud.inject(testcloud::Fault("GET", FRIENDS).answer(200, "[1,2]")); }, 0},
      {"404, its record throws one of no std type",
       [&] {
         m_cloud.inject(testcloud::Fault("GET", FRIENDS).fail(404));
         throwing.reset(new testsupport::ThrowingLog("getFriends error", ThrowingLog::GAME_FAILURE));
       },
       Friends::GET_FRIENDS_ERROR_REQUEST_FAILED},
      {"transport failure",  // last: replaces the route
       [this] {
         m_cloud.route("GET", FRIENDS,
                       [](testsupport::Request const&) { return testsupport::Reply::rawBytes("garbage\r\n\r\n"); });
       },
       Friends::GET_FRIENDS_ERROR_REQUEST_FAILED},
  };
  for (Row const& row : rows) {
    // Runs the row's setup here and not when the table is built, so a fault is placed just before
    // the call that is to meet it.
    row.arrange();
    m_cloud.clearRequests();
    FriendsResult const result = getFriends(friends);
    if (row.error == 0) {
      EXPECT_EQ(1, result.successes) << row.what;
      EXPECT_TRUE(result.users.empty()) << row.what;
      // With no accounts there are no names to look up, so the profile search is skipped.
      EXPECT_EQ(0u, requestCount("POST", "/identity/2.0/profile/search")) << row.what;
    } else {
      EXPECT_EQ(1, result.failures) << row.what;
      EXPECT_EQ(row.error, result.error) << row.what;
    }
    // The listener must be gone before the next row, whose replies would otherwise make it throw
    // again.
    throwing.reset();
  }
}

// Counts one reconnect for each trigger: building the service, activating the application and
// signing in. The requests are cleared once, so the expected totals grow from 1 to 2 to 3.
TEST_F(FriendsServiceTest, ConnectedNetworksReconnectAfterLoginAndActivation) {
  std::unique_ptr<vnt::Identity> identity = loggedInIdentity();
  {
    Friends first(identity.get(), facebookOnly());
    // The service goes out of scope without a disconnect, so the account stays linked on the
    // server and the next service has a network to reconnect.
    ASSERT_EQ(1, connect(first).successes);
  }
  // A service built while logged in checks at once and reconnects.
  m_cloud.clearRequests();
  Friends friends(identity.get(), facebookOnly());
  // Stays false until the check of the linked networks is done, which takes updates; with nothing
  // linked it is true straight after construction.
  EXPECT_FALSE(friends.isInitialized());
  ASSERT_TRUE(pumpUntil([&] { return friends.isInitialized(); }));
  EXPECT_EQ(1u, requestCount("POST", CONNECT));
  EXPECT_EQ(1u, requestCount("POST", FRIENDS));
  // The event list belongs to the fixture and isn't cleared here, so the first service's event
  // counts too.
  ASSERT_TRUE(pumpUntil([&] { return m_connectedEvents.size() == 2; }));  // first's and this one's

  vnt::Application::activate();
  ASSERT_TRUE(pumpUntil([&] { return m_connectedEvents.size() == 3; }));
  EXPECT_EQ(2u, requestCount("POST", CONNECT));

  // A fresh session login into the same account.
  identity->getIdentityBase()->resetAccessToken();
  // Signs into the same account again after its access token was dropped; the sign-in itself sets
  // off the reconnect.
  ASSERT_EQ(1, login(*identity).successes);
  ASSERT_TRUE(pumpUntil([&] { return m_connectedEvents.size() == 4; }));
  EXPECT_EQ(3u, requestCount("POST", FRIENDS));

  // A network the facade no longer holds is left alone.
  vnt::Social::getInstance()->logout(vnt::Social::SERVICE_FACEBOOK);
  vnt::Application::activate();
  for (int i = 0; i < 5; ++i) vnt::Application::update();
  // Logged out of the facade, Facebook is skipped although the account still lists it, so the
  // count stays at the 3 reached by construction, activation and sign-in.
  EXPECT_EQ(3u, requestCount("POST", CONNECT));
}

// Two services run side by side with different networks. Each callback pair must fire once, for
// its own network, even though the upload of one finishes while the other is still connecting.
TEST_F(FriendsServiceTest, UploadResultsReachOnlyTheServiceConnectingThatNetwork) {
  std::unique_ptr<vnt::Identity> identity = loggedInIdentity();
  Friends a(identity.get(), facebookOnly());
  Friends b(identity.get(), facebookOnly());
  // b connects another network, its registration slowed; a connects Facebook.
  m_cloud.inject(testcloud::Fault("POST", CONNECT).delay(std::chrono::milliseconds(300)));
  ConnectResult fromB;
  b.connect(User::SOCIAL_NETWORK_KAKAO_TALK, fromB.onSuccess(), fromB.onFailure());
  ConnectResult fromA;
  a.connect(User::SOCIAL_NETWORK_FACEBOOK, fromA.onSuccess(), fromA.onFailure());
  // Waits for both, in whichever order they finish; the delay is there to make them overlap, not
  // to fix which is first.
  ASSERT_TRUE(pumpUntil([&] { return fromA.done() && fromB.done(); }));
  ASSERT_TRUE(pumpUntil([&] { return m_connectedEvents.size() == 2; }));
  for (int i = 0; i < 3; ++i) vnt::Application::update();
  // The sum catches a second answer of either kind, and the next check tells which kind the single
  // one was.
  EXPECT_EQ(1, fromA.successes + fromA.failures);
  EXPECT_EQ(1, fromA.successes);
  EXPECT_EQ(1, fromB.successes + fromB.failures);
  EXPECT_EQ(1, fromB.successes);
  EXPECT_EQ(2u, m_connectedEvents.size());
}

// Both services connect the same network, so the network alone can't tell whose upload finished. A
// failure in one must not end the other's connect.
TEST_F(FriendsServiceTest, TwoServicesConnectingOneNetworkAreEachAnsweredByTheirOwnUpload) {
  std::unique_ptr<vnt::Identity> identity = loggedInIdentity();
  Friends slow(identity.get(), facebookOnly());
  Friends failing(identity.get(), facebookOnly());
  // slow's registration is held; meanwhile failing's upload is refused.
  m_cloud.clearRequests();
  std::shared_ptr<testcloud::Hold> const registration = m_cloud.inject(testcloud::Fault("POST", CONNECT).hold());
  ConnectResult fromSlow;
  slow.connect(User::SOCIAL_NETWORK_FACEBOOK, fromSlow.onSuccess(), fromSlow.onFailure());
  // The hold has caught the first service's registration by now, so the second service's
  // registration passes and its upload meets the fault set next.
  ASSERT_TRUE(pumpUntil([&] { return registration->taken(); }));
  m_cloud.inject(testcloud::Fault("POST", FRIENDS).fail(500).beforeRoute());
  ConnectResult fromFailing;
  failing.connect(User::SOCIAL_NETWORK_FACEBOOK, fromFailing.onSuccess(), fromFailing.onFailure());
  ASSERT_TRUE(pumpUntil([&] { return fromFailing.done(); }));
  // Both are in the connecting state for Facebook at this point, and one of them has just failed.
  EXPECT_FALSE(fromSlow.done());  // the other's failure is not slow's

  // The single upload fault has been used up by the other service, so this upload goes through.
  registration->release();
  ASSERT_TRUE(pumpUntil([&] { return fromSlow.done(); }));
  for (int i = 0; i < 3; ++i) vnt::Application::update();
  EXPECT_EQ(1, fromFailing.failures);
  EXPECT_EQ(0, fromFailing.successes);
  EXPECT_EQ(Friends::CONNECT_ERROR_FAILED, fromFailing.error);
  EXPECT_EQ(1, fromSlow.successes);
  EXPECT_EQ(0, fromSlow.failures);
  EXPECT_EQ(std::vector<User::SocialNetwork>{User::SOCIAL_NETWORK_FACEBOOK}, m_connectedEvents);  // slow's only
  // One refused upload and one accepted; a service that took over the other's result would have
  // sent fewer.
  EXPECT_EQ(2u, requestCount("POST", FRIENDS));  // both uploads were sent, one refused
}

// The game's shutdown order (service, then identity, at once) and the reverse,
// with a worker of each kind inside the identity's login: the workers hold the
// identity, their exchanges abort, and both are freed without a callback.
TEST_F(FriendsServiceTest, ServiceAndIdentityGoAtOnceWhileAWorkerIsInsideTheIdentity) {
  using Call = std::function<void(Friends&, int& calls)>;
  struct Row {
    char const* what;
    Call call;
  } const rows[] = {
      {"connect",
       [](Friends& f, int& calls) {
         f.connect(User::SOCIAL_NETWORK_FACEBOOK,
                   [&calls](User::SocialNetwork, User::SocialNetworkProfile const&) { ++calls; },
                   [&calls](User::SocialNetwork, Friends::ConnectError) { ++calls; });
       }},
      {"disconnect",
       [](Friends& f, int& calls) {
         f.disconnect(
             User::SOCIAL_NETWORK_FACEBOOK, [&calls](User::SocialNetwork) { ++calls; },
             [&calls](User::SocialNetwork) { ++calls; });
       }},
      {"getFriends",
       [](Friends& f, int& calls) {
         f.getFriends([&calls](std::vector<User> const&) { ++calls; }, [&calls](Friends::GetFriendsError) { ++calls; });
       }},
  };
  // Taken as the base for the count, so identities that exist already don't keep the wait below
  // from ending.
  int const identities = vnt::identity::IdentityImpl::instanceCount();
  for (Row const& row : rows) {
    // Runs every kind of call in both orders of destruction, six rounds in all.
    for (bool const identityFirst : {false, true}) {
      SCOPED_TRACE(std::string(row.what) + (identityFirst ? ", identity first" : ", service first"));
      vnt::Social::getInstance()->login(vnt::Social::SERVICE_FACEBOOK, vnt::Social::LoginCallback());
      std::unique_ptr<vnt::Identity> identity = loggedInIdentity();
      // Built without networks, so no reconnect runs and the worker inside the identity belongs to
      // the row's call.
      std::unique_ptr<Friends> friends(new Friends(identity.get(), std::vector<User::SocialNetwork>()));
      size_t const signIns = testsupport::signInCount(m_cloud);
      auto const hold = std::chrono::seconds(10);
      // The worker has to sign in before it can send its own request, and that sign-in is held for
      // 10 seconds, far longer than the round may take.
      testsupport::holdNextSignIn(m_cloud, *identity, hold);
      int calls = 0;
      row.call(*friends, calls);
      // Once the sign-in count rises, the worker is waiting inside the identity, which is the
      // moment the objects have to go.
      ASSERT_TRUE(pumpUntil([&] { return testsupport::signInCount(m_cloud) > signIns; }));

      auto const start = std::chrono::steady_clock::now();
      // With the identity first, the later reset does nothing. The service then holds a pointer to
      // a handle that is gone and must not need it.
      if (identityFirst) identity.reset();
      friends.reset();
      identity.reset();
      // A quarter of the 10 second hold is 2.5 seconds: the destructors return without waiting for
      // the worker.
      EXPECT_LT(std::chrono::steady_clock::now() - start, hold / 4);
      // The objects behind the handles are freed while updates are pumped, once their workers have
      // let go of them.
      ASSERT_TRUE(pumpUntil([&] {
        return FriendsImpl::instanceCount() == 0 && vnt::identity::IdentityImpl::instanceCount() == identities;
      }));
      EXPECT_LT(std::chrono::steady_clock::now() - start, hold / 2);  // aborted, not waited out
      for (int i = 0; i < 5; ++i) vnt::Application::update();
      // The counter is local to the round; the instances are gone before it ends, so no late
      // callback can write to it.
      EXPECT_EQ(0, calls);
    }
  }
  EXPECT_TRUE(m_connectedEvents.empty());
}

// Three workers are each stopped at their own request when the service is destroyed. The
// destructor returns at once, and the released exchanges then end without a callback or an event.
TEST_F(FriendsServiceTest, DestroyedWithWorkersRunningReturnsAndCallsNothing) {
  std::unique_ptr<vnt::Identity> identity = loggedInIdentity();
  int const threadsBefore = lang::workers::liveThreads();
  int callbacks = 0;
  // The holds are placed before the calls, so each call meets its own. They are kept in a list
  // because they outlive the service.
  std::vector<std::shared_ptr<testcloud::Hold>> const holds = {
      m_cloud.inject(testcloud::Fault("POST", CONNECT).hold()), m_cloud.inject(testcloud::Fault("GET", FRIENDS).hold()),
      m_cloud.inject(testcloud::Fault("POST", DISCONNECT).hold())};
  {
    Friends friends(identity.get(), facebookOnly());
    friends.connect(
        User::SOCIAL_NETWORK_FACEBOOK, [&](User::SocialNetwork, User::SocialNetworkProfile const&) { ++callbacks; },
        [&](User::SocialNetwork, Friends::ConnectError) { ++callbacks; });
    friends.getFriends([&](std::vector<User> const&) { ++callbacks; }, [&](Friends::GetFriendsError) { ++callbacks; });
    friends.disconnect(
        User::SOCIAL_NETWORK_KAKAO_TALK, [&](User::SocialNetwork) { ++callbacks; }, [&](User::SocialNetwork) { ++callbacks; });
  }
  // The handle is gone but its implementation isn't: the held workers still use it, and it is
  // freed after the last of them.
  EXPECT_EQ(1, FriendsImpl::instanceCount());  // kept for its workers
  for (std::shared_ptr<testcloud::Hold> const& hold : holds) hold->release();
  ASSERT_TRUE(pumpUntil([] { return FriendsImpl::instanceCount() == 0; }));
  // Not an exact match, because threads that were running before may have ended as well.
  EXPECT_LE(lang::workers::liveThreads(), threadsBefore);  // its threads joined, not left over
  for (int i = 0; i < 3; ++i) vnt::Application::update();
  EXPECT_EQ(0, callbacks);
  EXPECT_TRUE(m_connectedEvents.empty());
}

// The game switches accounts while a call's first exchange is out: its repeat
// after a 401 would go out under the other account's token (the player's network
// linked to, or unlinked from, the other account; the other account's friends
// handed to the call). It fails instead, and nothing more is sent.
TEST_F(FriendsServiceTest, EachCallGoesOutOnlyUnderTheAccountOfItsCall) {
  std::unique_ptr<vnt::Identity> identity = loggedInIdentity();
  std::string const player = identity->getUserProfile().getAccountId();
  // Kept so that every round can sign back into the first account after the previous round left
  // another one signed in.
  std::string const playerToken = testsupport::storedRefreshToken();
  Friends friends(identity.get(), facebookOnly());
  // A row names the request to hold, the call that sends it and the text its callback leaves; the
  // number in that text is the error's value.
  struct Case {
    char const* method;
    char const* path;
    std::function<void(Friends&, std::vector<std::string>&)> call;
    char const* heard;
  };
  std::vector<Case> const cases = {
      {"POST", CONNECT,
       [](Friends& f, std::vector<std::string>& heard) {
         f.connect(
             User::SOCIAL_NETWORK_FACEBOOK,
             [&heard](User::SocialNetwork, User::SocialNetworkProfile const&) { heard.push_back("connected"); },
             [&heard](User::SocialNetwork, Friends::ConnectError e) { heard.push_back("error " + std::to_string(e)); });
       },
       "error 3"},
      {"POST", DISCONNECT,
       [](Friends& f, std::vector<std::string>& heard) {
         f.disconnect(
             User::SOCIAL_NETWORK_FACEBOOK, [&heard](User::SocialNetwork) { heard.push_back("disconnected"); },
             [&heard](User::SocialNetwork) { heard.push_back("error"); });
       },
       "error"},
      {"GET", FRIENDS,
       [](Friends& f, std::vector<std::string>& heard) {
         f.getFriends([&heard](std::vector<User> const&) { heard.push_back("friends"); },
                      [&heard](Friends::GetFriendsError e) { heard.push_back("error " + std::to_string(e)); });
       },
       "error 2"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.path);
    // Back to the first account, as the round before ended under the other one. The check after it
    // makes sure, since the test proves nothing if the two are the same.
    ASSERT_NO_FATAL_FAILURE(testsupport::signInAgain(*identity, playerToken));
    ASSERT_EQ(player, identity->getUserProfile().getAccountId());
    vnt::Social::getInstance()->login(vnt::Social::SERVICE_FACEBOOK, vnt::Social::LoginCallback());
    // The 401 is decided at once but held back, so it arrives when the account has already
    // changed. A 401 normally leads to a repeat with a fresh token, which is the step that must
    // not happen here.
    std::shared_ptr<testcloud::Hold> const refusal =
        m_cloud.inject(testcloud::Fault(c.method, c.path).fail(401).beforeRoute().hold().beforeRoute());
    size_t const before = requestCount(c.method, c.path);
    std::vector<std::string> heard;
    c.call(friends, heard);
    ASSERT_TRUE(pumpUntil([&] { return refusal->taken(); }));
    // With no stored token to use, the sign-in makes a different account, as the check below
    // confirms.
    ASSERT_NO_FATAL_FAILURE(testsupport::signInAgain(*identity, ""));
    std::string const other = identity->getUserProfile().getAccountId();
    ASSERT_NE(player, other);
    ASSERT_TRUE(heard.empty()) << "the call answered before its exchange";

    refusal->release();  // the 401 arrives after the switch
    ASSERT_TRUE(pumpUntil([&] { return !heard.empty(); }));
    for (int i = 0; i < 5; ++i) vnt::Application::update();
    // Compares the whole list, so a second answer fails the test as well as a wrong one.
    EXPECT_EQ(std::vector<std::string>{c.heard}, heard);
    // Just the refused request was sent. A repeat would make it two, and it would carry the other
    // account's token.
    EXPECT_EQ(before + 1, requestCount(c.method, c.path));
    // The network user is linked to neither account: the refused connect didn't link it, and no
    // repeat did so under the new one.
    EXPECT_EQ(std::string(), testcloud::sessionService(m_cloud).linkedAccount("facebook", "fb-7"));
  }
}

// The game switches accounts while a disconnect's profile refresh is out: the
// first account's profile must not replace the next account's, held or cached.
TEST_F(FriendsServiceTest, AProfileRefreshNeverReplacesTheNextAccountsProfile) {
  std::unique_ptr<vnt::Identity> identity = loggedInIdentity();
  std::string const player = identity->getUserProfile().getAccountId();
  Friends friends(identity.get(), facebookOnly());
  ASSERT_EQ(1, connect(friends).successes);
  // Placed after the connect, whose own profile refresh would otherwise have been caught by it.
  std::shared_ptr<testcloud::Hold> const refresh = m_cloud.inject(testcloud::Fault("GET", OWN_PROFILE).hold());
  int answers = 0;
  friends.disconnect(
      User::SOCIAL_NETWORK_FACEBOOK, [&](User::SocialNetwork) { ++answers; }, [&](User::SocialNetwork) { ++answers; });
  // The disconnect itself is done at the server by now, and its worker is waiting for the first
  // account's profile.
  ASSERT_TRUE(pumpUntil([&] { return refresh->taken(); }));
  ASSERT_NO_FATAL_FAILURE(testsupport::signInAgain(*identity, ""));
  std::string const other = identity->getUserProfile().getAccountId();
  ASSERT_NE(player, other);
  ASSERT_EQ(0, answers) << "the disconnect answered before its refresh";

  refresh->release();  // the first account's profile arrives after the switch
  ASSERT_TRUE(pumpUntil([&] { return answers > 0; }));
  for (int i = 0; i < 5; ++i) vnt::Application::update();
  // The caller still gets its one answer; the test accepts either outcome, as what counts is the
  // profile that remains.
  EXPECT_EQ(1, answers);
  EXPECT_EQ(other, identity->getUserProfile().getAccountId());
  // Looks into the stored profile too, because a wrong write there would show up at the next start
  // and not in the identity at hand.
  EXPECT_EQ(std::string::npos, stored("CloudUserProfile_default").find(player));
}

// The same while the refresh downloads the first account's avatar: the image
// is not set into the next account's profile.
TEST_F(FriendsServiceTest, AnAvatarOfOneAccountNeverReachesTheNextAccountsProfile) {
  std::unique_ptr<vnt::Identity> identity = loggedInIdentity();
  std::string const player = identity->getUserProfile().getAccountId();
  testcloud::AccountRecord record;
  // Takes the account's profile from the server, adds an image and puts it back, so the rest of
  // the profile stays as it was.
  ASSERT_TRUE(m_cloud.identity().account(player, record));
  util::JSON profile;
  profile.parse(record.profile);
  util::JSON asset;
  // The file has ten bytes, as the size below says, and its dimension of 64 is the one asked for
  // at the end.
  asset["url"] = m_cloud.putFile("mine.png", "0123456789");
  asset["hash"] = std::string("h-mine");
  asset["dimension"] = 64;
  asset["size"] = 10;
  profile["personal"]["imageAssets"] = std::vector<util::JSON>{asset};
  m_cloud.identity().setProfile(player, profile.toString(false));
  // Holds the image and not the profile, so the account changes between the two steps of a single
  // refresh.
  std::shared_ptr<testcloud::Hold> const download = m_cloud.inject(testcloud::Fault("GET", "/files/mine.png").hold());
  Friends friends(identity.get(), facebookOnly());
  int answers = 0;
  friends.disconnect(
      User::SOCIAL_NETWORK_FACEBOOK, [&](User::SocialNetwork) { ++answers; }, [&](User::SocialNetwork) { ++answers; });
  // The profile has already been fetched and accepted at this point; a check made just before that
  // step would not notice the switch that follows.
  ASSERT_TRUE(pumpUntil([&] { return download->taken(); }));
  ASSERT_NO_FATAL_FAILURE(testsupport::signInAgain(*identity, ""));
  ASSERT_NE(player, identity->getUserProfile().getAccountId());
  ASSERT_EQ(0, answers) << "the disconnect answered before its download";

  download->release();  // the first account's image arrives after the switch
  ASSERT_TRUE(pumpUntil([&] { return answers > 0; }));
  for (int i = 0; i < 5; ++i) vnt::Application::update();
  // The new account has no such image, so the file's name in its avatar could come from the first
  // account's refresh alone.
  EXPECT_EQ(std::string::npos, identity->getUserProfile().getAvatar(64).find("mine.png"));
}

TEST_F(FriendsServiceTest, NullIdentityIsRefused) {
  try {
    Friends friends(nullptr, facebookOnly());
    FAIL();
  } catch (vnt::Exception const& e) {
    // The text is compared in full, so changing the message in the constructor means changing it
    // here too.
    EXPECT_STREQ("CirrantFriendsImpl::CirrantFriendsImpl: Invalid 'identity' argument.", e.what());
  }
}

}  // namespace
}  // namespace identitytest
