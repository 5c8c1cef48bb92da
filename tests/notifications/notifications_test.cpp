// vnt::Notifications: push registration on the test cloud, and the readers of a
// remote notification's payload. This program stands in for pthread_create so
// that a test can make a worker fail to start.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "identity/IdentityImpl.h"
#include "notifications/NotificationsImpl.h"
#include "support/LogCapture.h"
#include "support/Pump.h"
#include "support/TcpServer.h"
#include "support/ThreadStartFailures.h"
#include "support/ThrowingLog.h"
#include "support/cloud/CloudIdentity.h"
#include "support/cloud/PushService.h"
#include "vnt/Exception.h"
#include "vnt/Identity.h"
#include "vnt/Notifications.h"
#include "vnt/UserProfile.h"

VNT_CLOUD_IDENTITY_ENVIRONMENT();

namespace {

using testsupport::pumpUntil;
using testsupport::ThrowingLog;
using vnt::Notifications;

// The host's thread is the test thread (callbacks run inside its update calls).
bool onHostThread() {
  static std::thread::id const host = std::this_thread::get_id();
  return std::this_thread::get_id() == host;
}

// The device token, with characters that the form must encode.
std::string const DEVICE_TOKEN = "tok+en/1 2";

struct Report {
  int successes = 0;
  int failures = 0;
  int status = 0;
  std::string message;
  bool offHostThread = false;
  bool done() const { return successes + failures > 0; }
  Notifications::Success onSuccess() {
    return [this] {
      if (!onHostThread()) offHostThread = true;
      ++successes;
    };
  }
  Notifications::Failure onError() {
    return [this](int s, std::string const& m) {
      if (!onHostThread()) offHostThread = true;
      ++failures;
      status = s;
      message = m;
    };
  }
};

class NotificationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    onHostThread();
    m_player = testsupport::signedInIdentity(m_cloud);
  }

  std::string account() { return m_player->getUserProfile().getAccountId(); }

  testcloud::TestCloud m_cloud;
  std::unique_ptr<vnt::Identity> m_player;
};

TEST_F(NotificationsTest, RegistersAndWithdrawsTheTokenWithoutLoggingIt) {
  EXPECT_THROW(Notifications(nullptr, DEVICE_TOKEN), vnt::Exception);
  testsupport::LogCapture log;
  Notifications push(m_player.get(), DEVICE_TOKEN);
  EXPECT_EQ(DEVICE_TOKEN, push.getDeviceToken());
  Report registered;
  EXPECT_EQ(0, push.registerDevice(registered.onSuccess(), registered.onError()));
  ASSERT_TRUE(pumpUntil([&] { return registered.done(); }));
  EXPECT_EQ(1, registered.successes);
  EXPECT_FALSE(registered.offHostThread);
  std::vector<testsupport::Request> const sent = m_cloud.requestsTo("POST", "/push/1.0/register");
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ("messageToken=tok%2Ben%2F1%202&utcOffset=0&serviceIds=channel", sent[0].body);
  EXPECT_EQ("application/x-www-form-urlencoded", sent[0].header("Content-type"));
  EXPECT_EQ(m_player->getAccessToken(), sent[0].header("X-Access-Token"));
  EXPECT_EQ(std::set<std::string>{DEVICE_TOKEN}, testcloud::pushService(m_cloud).tokens(account()));
  for (std::string const& text : {DEVICE_TOKEN, std::string("tok%2Ben%2F1%202")})
    EXPECT_EQ(std::string::npos, log.allText().find(text)) << log.allText();

  Report withdrawn;
  EXPECT_EQ(0, push.unregisterDevice(withdrawn.onSuccess(), withdrawn.onError()));
  ASSERT_TRUE(pumpUntil([&] { return withdrawn.done(); }));
  EXPECT_EQ(1, withdrawn.successes);
  std::vector<testsupport::Request> const withdrawals = m_cloud.requestsTo("POST", "/push/1.0/unregister");
  ASSERT_EQ(1u, withdrawals.size());
  EXPECT_EQ("", withdrawals[0].body);
  EXPECT_TRUE(testcloud::pushService(m_cloud).tokens(account()).empty());

  // The blocking forms, on this thread.
  push.registerDevice();
  EXPECT_EQ(2u, m_cloud.requestsTo("POST", "/push/1.0/register").size());
  m_cloud.inject(testcloud::Fault("POST", "/push/1.0/unregister").fail(500).beforeRoute());
  try {
    push.unregisterDevice();
    ADD_FAILURE();
  } catch (vnt::Exception const& e) {
    EXPECT_EQ(500, e.getStatus());
  }
}

TEST_F(NotificationsTest, FailuresReachOnErrorAndAnEmptyCallbackSendsNothing) {
  Notifications push(m_player.get(), DEVICE_TOKEN);
  EXPECT_EQ(-1, push.registerDevice(nullptr, [](int, std::string const&) { ADD_FAILURE(); }));
  EXPECT_EQ(-1, push.unregisterDevice([] { ADD_FAILURE(); }, nullptr));
  for (int i = 0; i < 5; ++i) vnt::Application::update();
  EXPECT_TRUE(m_cloud.requestsTo("POST", "/push/1.0/register").empty());
  EXPECT_TRUE(m_cloud.requestsTo("POST", "/push/1.0/unregister").empty());

  m_cloud.inject(testcloud::Fault("POST", "/push/1.0/register").fail(403, "Push refused").beforeRoute());
  Report refused;
  push.registerDevice(refused.onSuccess(), refused.onError());
  ASSERT_TRUE(pumpUntil([&] { return refused.done(); }));
  EXPECT_EQ(403, refused.status);
  EXPECT_EQ("{\"error\":\"Push refused\"}", refused.message);

  testsupport::ClosedPort closed;
  vnt::Identity offline(testsupport::cloudIdentityParams(m_cloud, "http://127.0.0.1:" + std::to_string(closed.port())));
  Notifications unreachable(&offline, DEVICE_TOKEN);
  Report network;
  unreachable.unregisterDevice(network.onSuccess(), network.onError());
  ASSERT_TRUE(pumpUntil([&] { return network.done(); }));
  EXPECT_EQ(-1, network.status);
  EXPECT_FALSE(network.offHostThread);
}

// A call whose worker is left by an exception the handlers did not expect (one of
// no std type, or one thrown by a game's log listener from the handler's own
// record) still answers once with -1, and the next call goes out.
TEST_F(NotificationsTest, ACallFailingUnexpectedlyAnswersOnceAndTheNextCallGoesOut) {
  Notifications push(m_player.get(), DEVICE_TOKEN);
  struct Case {
    char const* what;
    ThrowingLog::Kind thrown;
    char const* alsoFrom;  // a second listener, thrown from the failure's own record
    char const* message;
  };
  Case const cases[] = {
      {"non-std", ThrowingLog::GAME_FAILURE, nullptr, "Unknown exception"},
      {"std, then from its own record", ThrowingLog::LENGTH_ERROR,
       "Push request failed: ", "vector::_M_default_append"},
  };
  for (bool withdraw : {false, true}) {
    for (Case const& c : cases) {
      SCOPED_TRACE(std::string(withdraw ? "unregister " : "register ") + c.what);
      Report report;
      {
        testsupport::ThrowingLog throwing("Response: ", c.thrown);
        std::unique_ptr<testsupport::ThrowingLog> also;
        if (c.alsoFrom) also.reset(new testsupport::ThrowingLog(c.alsoFrom, ThrowingLog::LENGTH_ERROR));
        if (withdraw)
          push.unregisterDevice(report.onSuccess(), report.onError());
        else
          push.registerDevice(report.onSuccess(), report.onError());
        // The failure's record follows its answer, on the worker.
        ASSERT_TRUE(pumpUntil([&] { return report.done() && (!also || also->thrown()); }));
        EXPECT_TRUE(throwing.thrown());
      }
      for (int i = 0; i < 5; ++i) vnt::Application::update();
      EXPECT_EQ(0, report.successes);
      EXPECT_EQ(1, report.failures);
      EXPECT_EQ(-1, report.status);
      EXPECT_EQ(c.message, report.message);
      EXPECT_FALSE(report.offHostThread);

      Report next;
      push.registerDevice(next.onSuccess(), next.onError());
      ASSERT_TRUE(pumpUntil([&] { return next.done(); }));
      EXPECT_EQ(1, next.successes);
    }
  }
}

// A call queued behind one that fails unexpectedly goes out in the same drain,
// without waiting for a later call to start the queue again.
TEST_F(NotificationsTest, ACallQueuedBehindAnUnexpectedFailureStillAnswers) {
  Notifications push(m_player.get(), DEVICE_TOKEN);
  struct Case {
    char const* what;
    ThrowingLog::Kind thrown;
    char const* alsoFrom;  // a second listener, thrown from the failure's own record
  };
  Case const cases[] = {
      {"non-std", ThrowingLog::GAME_FAILURE, nullptr},
      {"std, then from its own record", ThrowingLog::LENGTH_ERROR, "Push request failed: "},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    Report failed;
    Report behind;
    testsupport::ThrowingLog throwing("Response: ", c.thrown);
    std::unique_ptr<testsupport::ThrowingLog> also;
    if (c.alsoFrom) also.reset(new testsupport::ThrowingLog(c.alsoFrom, ThrowingLog::LENGTH_ERROR));
    push.registerDevice(failed.onSuccess(), failed.onError());
    // Queued behind the first: its drain runs from the first call on.
    push.registerDevice(behind.onSuccess(), behind.onError());
    ASSERT_TRUE(pumpUntil([&] { return behind.done(); }, std::chrono::seconds(10)));
    EXPECT_EQ(1, behind.successes);
    EXPECT_EQ(1, failed.failures);
  }
}

// A register and an unregister called back to back, the first one slow on the
// server: the server ends in the state of the last call, and each call answers
// once, in call order.
TEST_F(NotificationsTest, OverlappingCallsReachTheServerInCallOrder) {
  Notifications push(m_player.get(), DEVICE_TOKEN);
  for (bool const registerFirst : {true, false}) {
    SCOPED_TRACE(registerFirst ? "register, then unregister" : "unregister, then register");
    if (registerFirst)
      push.unregisterDevice();
    else
      push.registerDevice();
    m_cloud.inject(testcloud::Fault("POST", registerFirst ? "/push/1.0/register" : "/push/1.0/unregister")
                       .delay(std::chrono::milliseconds(400))
                       .beforeRoute());
    std::vector<std::string> answers;
    auto const answer = [&answers](std::string const& what) {
      return std::make_pair([&answers, what] { answers.push_back(what); },
                            [&answers, what](int, std::string const&) { answers.push_back(what + " failed"); });
    };
    auto const first = answer("first");
    auto const second = answer("second");
    if (registerFirst) {
      push.registerDevice(first.first, first.second);
      push.unregisterDevice(second.first, second.second);
    } else {
      push.unregisterDevice(first.first, first.second);
      push.registerDevice(second.first, second.second);
    }
    ASSERT_TRUE(pumpUntil([&] { return answers.size() >= 2; }));
    for (int i = 0; i < 5; ++i) vnt::Application::update();
    EXPECT_EQ((std::vector<std::string>{"first", "second"}), answers);
    std::set<std::string> const expected =
        registerFirst ? std::set<std::string>() : std::set<std::string>{DEVICE_TOKEN};
    EXPECT_EQ(expected, testcloud::pushService(m_cloud).tokens(account()));
  }
}

// The game switches accounts while a register is out and an unregister waits
// behind it, both called for the first account: the register's repeat after a 401
// and the queued unregister would go out under the second account's token (the
// device registered for, or withdrawn from, the other player). Both fail instead,
// as failed exchanges, and nothing more is sent.
TEST_F(NotificationsTest, EachCallGoesOutOnlyUnderTheAccountOfItsCall) {
  Notifications push(m_player.get(), DEVICE_TOKEN);
  m_cloud.inject(
      testcloud::Fault("POST", "/push/1.0/register").fail(401).beforeRoute().delay(std::chrono::milliseconds(2000)));
  Report registered;
  Report withdrawn;
  ASSERT_EQ(0, push.registerDevice(registered.onSuccess(), registered.onError()));
  ASSERT_EQ(0, push.unregisterDevice(withdrawn.onSuccess(), withdrawn.onError()));
  ASSERT_TRUE(pumpUntil([&] { return m_cloud.requestsTo("POST", "/push/1.0/register").size() == 1; }));
  std::string const player = account();
  ASSERT_NO_FATAL_FAILURE(testsupport::signInAgain(*m_player, ""));
  std::string const other = account();
  ASSERT_NE(player, other);
  testcloud::pushService(m_cloud).add(other, "the other player's device");
  ASSERT_FALSE(registered.done()) << "the switch took longer than the held exchange";

  ASSERT_TRUE(pumpUntil([&] { return registered.done() && withdrawn.done(); }));
  for (int i = 0; i < 5; ++i) vnt::Application::update();
  for (Report const* report : {&registered, &withdrawn}) {
    EXPECT_EQ(0, report->successes);
    EXPECT_EQ(1, report->failures);
    EXPECT_EQ(-1, report->status);
  }
  EXPECT_EQ(1u, m_cloud.requestsTo("POST", "/push/1.0/register").size());
  EXPECT_TRUE(m_cloud.requestsTo("POST", "/push/1.0/unregister").empty());
  EXPECT_EQ(std::set<std::string>{"the other player's device"}, testcloud::pushService(m_cloud).tokens(other));
}

TEST_F(NotificationsTest, DestroyedWithARequestInFlightReturnsAtOnceAndReportsNothing) {
  int const before = Notifications::Impl::instances();
  // Held long enough that a loaded machine cannot see the reply before the checks.
  auto const delay = std::chrono::seconds(3);
  m_cloud.inject(testcloud::Fault("POST", "/push/1.0/register").delay(delay));
  std::unique_ptr<Notifications> push(new Notifications(m_player.get(), DEVICE_TOKEN));
  Report report;
  push->registerDevice(report.onSuccess(), report.onError());
  Report queued;  // behind the first: never sent, never reported
  push->unregisterDevice(queued.onSuccess(), queued.onError());
  ASSERT_TRUE(pumpUntil([&] { return m_cloud.requestsTo("POST", "/push/1.0/register").size() == 1; }));
  auto const start = std::chrono::steady_clock::now();
  push.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, delay / 2);
  EXPECT_EQ(before + 1, Notifications::Impl::instances());  // the worker still holds it
  ASSERT_TRUE(pumpUntil([&] { return Notifications::Impl::instances() == before; }));
  for (int i = 0; i < 5; ++i) vnt::Application::update();
  EXPECT_FALSE(report.done());
  EXPECT_FALSE(queued.done());
  EXPECT_TRUE(m_cloud.requestsTo("POST", "/push/1.0/unregister").empty());
}

TEST_F(NotificationsTest, ARequestWhoseWorkerCannotStartIsAnsweredOnceAsAFailedExchange) {
  Notifications push(m_player.get(), DEVICE_TOKEN);
  Report report;
  testsupport::threadStartFailures() = 1;
  EXPECT_EQ(0, push.registerDevice(report.onSuccess(), report.onError()));
  EXPECT_EQ(0, testsupport::threadStartFailures().load());
  EXPECT_FALSE(report.done());  // in a later pass
  for (int i = 0; i < 5; ++i) vnt::Application::update();
  EXPECT_EQ(0, report.successes);
  EXPECT_EQ(1, report.failures);
  EXPECT_EQ(-1, report.status);
  EXPECT_FALSE(report.offHostThread);
  EXPECT_TRUE(m_cloud.requestsTo("POST", "/push/1.0/register").empty());
}

// The game's shutdown order (service, then identity, at once) and the reverse,
// with the worker inside the identity's login: it holds the identity, the exchange
// aborts, and both are freed without a report.
TEST_F(NotificationsTest, ServiceAndIdentityGoAtOnceWhileTheWorkerIsInsideTheIdentity) {
  int const services = Notifications::Impl::instances();
  int const identities = vnt::identity::IdentityImpl::instanceCount();
  for (bool const identityFirst : {false, true}) {
    SCOPED_TRACE(identityFirst ? "identity first" : "service first");
    std::unique_ptr<vnt::Identity> identity = testsupport::signedInIdentity(m_cloud);
    std::unique_ptr<Notifications> push(new Notifications(identity.get(), DEVICE_TOKEN));
    size_t const signIns = testsupport::signInCount(m_cloud);
    auto const hold = std::chrono::seconds(10);
    testsupport::holdNextSignIn(m_cloud, *identity, hold);
    Report report;
    push->registerDevice(report.onSuccess(), report.onError());
    ASSERT_TRUE(pumpUntil([&] { return testsupport::signInCount(m_cloud) > signIns; }));

    auto const start = std::chrono::steady_clock::now();
    if (identityFirst) identity.reset();
    push.reset();
    identity.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, hold / 4);
    ASSERT_TRUE(pumpUntil([&] {
      return Notifications::Impl::instances() == services && vnt::identity::IdentityImpl::instanceCount() == identities;
    }));
    EXPECT_LT(std::chrono::steady_clock::now() - start, hold / 2);  // aborted, not waited out
    for (int i = 0; i < 5; ++i) vnt::Application::update();
    EXPECT_FALSE(report.done());
  }
}

TEST(NotificationPayloadTest, ServiceIdAndInfo) {
  struct Case {
    char const* payload;
    char const* id;        // serviceIdFromRemoteNotification
    char const* infoId;    // serviceInfoFromRemoteNotification
    char const* content;
    int idErrors;          // error lines of each reader
    int infoErrors;
  };
  std::vector<Case> const cases = {
      {R"({"service":{"id":"channel","content":"new video"}})", "channel", "channel", "new video", 0, 0},
      {R"({"service":{"id":"channel"}})", "channel", "channel", "", 0, 0},
      {R"({"other":1})", "", "", "", 0, 0},
      {R"({"service":"channel"})", "", "", "", 0, 0},
      {R"({"service":{"id":5,"content":"x"}})", "", "", "", 1, 1},
      {R"({"service":{"id":"channel","content":7}})", "channel", "channel", "", 0, 1},
      {"not json", "", "", "", 1, 1},
      {"", "", "", "", 0, 0},
  };
  for (Case const& c : cases) {
    std::vector<testsupport::LogCapture::Record> idLines;
    {
      testsupport::LogCapture idLog;
      EXPECT_EQ(c.id, Notifications::serviceIdFromRemoteNotification(c.payload)) << c.payload;
      idLines = idLog.startingWith("Can't parse the JSON layload of a remote notification");
    }
    EXPECT_EQ(static_cast<size_t>(c.idErrors), idLines.size()) << c.payload;

    testsupport::LogCapture infoLog;
    Notifications::Info const info = Notifications::serviceInfoFromRemoteNotification(c.payload);
    EXPECT_EQ(c.infoId, info.id) << c.payload;
    EXPECT_EQ(c.content, info.content) << c.payload;
    std::vector<testsupport::LogCapture::Record> const infoLines =
        infoLog.startingWith("Can't parse the JSON layload of a remote notification");
    ASSERT_EQ(static_cast<size_t>(c.infoErrors), infoLines.size()) << c.payload;
    idLines.insert(idLines.end(), infoLines.begin(), infoLines.end());
    for (testsupport::LogCapture::Record const& line : idLines) {
      EXPECT_EQ(1, line.priority);
      EXPECT_EQ("", line.tag);
    }
  }
}

}  // namespace
