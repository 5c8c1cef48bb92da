// Outside tracking addresses, and the requests of two ad managers at once.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AdsCloudFixture.h"
#include "ads/AdRequester.h"
#include "ads/Config.h"
#include "ads/TrackingEventSender.h"
#include "lang/Ptr.h"
#include "lang/WorkerThreads.h"
#include "support/LogCapture.h"
#include "support/ThrowingLog.h"

namespace {

using vnt::ads::DefaultTrackingEventSender;
using vnt::ads::TrackingEventSender;

class TrackingSenderTest : public adstest::AdsCloudTest {
 protected:
  void TearDown() override {
    // The workers of released senders end, and their threads are joined, before
    // the next test and before the process exits.
    EXPECT_TRUE(identitytest::pumpUntil([] {
      lang::workers::reap();
      return lang::workers::liveThreads() == 0;
    }));
    adstest::AdsCloudTest::TearDown();
  }
  size_t gets(std::string const& path) const { return m_cloud.requestsTo("GET", path).size(); }
  static size_t failures(testsupport::LogCapture const& log) {
    return log.startingWith("Failed to send 3rd party tracking event: ").size();
  }
};

TEST_F(TrackingSenderTest, SuccessfulAndRedirectedAddressesAreSilentAndAFailureIsLoggedWithItsAddress) {
  testsupport::LogCapture log;
  lang::Ptr<TrackingEventSender> sender(new DefaultTrackingEventSender);
  sender->track3rdParty(m_cloud.url("/tracker/no-content"));
  sender->track3rdParty(m_cloud.url("/tracker/moved"));
  std::string const missing = m_cloud.url("/tracker/missing");
  sender->track3rdParty(missing);
  ASSERT_TRUE(identitytest::pumpUntil([&] { return failures(log) == 1; }));
  EXPECT_EQ(gets("/tracker/no-content"), 1u);
  EXPECT_EQ(gets("/tracker/page"), 1u);
  std::vector<testsupport::LogCapture::Record> const failed =
      log.startingWith("Failed to send 3rd party tracking event: ");
  EXPECT_EQ(failed[0].message, "Failed to send 3rd party tracking event: 404 Not Found. URI: " + missing);
  EXPECT_EQ(failed[0].tag, "Ads/DefaultTrackingEventSender");
  EXPECT_EQ(failed[0].priority, 1);
  // In call order, one at a time, without a User-Agent (the tracker refuses one).
  std::vector<testsupport::Request> const sent = m_cloud.requests();
  std::vector<std::string> paths;
  for (testsupport::Request const& r : sent)
    if (r.path.compare(0, 9, "/tracker/") == 0) paths.push_back(r.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"/tracker/no-content", "/tracker/moved", "/tracker/page",
                                             "/tracker/missing"}));
}

TEST_F(TrackingSenderTest, DestroyingTheSenderDoesNotWaitForAStalledTracker) {
  testsupport::LogCapture log;
  lang::Ptr<TrackingEventSender> sender(new DefaultTrackingEventSender);
  sender->track3rdParty(m_cloud.url("/tracker/stall"));
  sender->track3rdParty(m_cloud.url("/tracker/after-stall"));
  ASSERT_TRUE(identitytest::pumpUntil([&] { return gets("/tracker/stall") == 1; }));

  auto const before = std::chrono::steady_clock::now();
  sender = nullptr;
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));

  // The worker outlives the sender: once the tracker lets go, the queued address
  // still goes out, and the worker's state is freed on the host's thread.
  m_cloud.server().stop();
  ASSERT_TRUE(identitytest::pumpUntil([&] { return failures(log) == 2; }));
  for (int i = 0; i < 5; ++i) vnt::Application::update();
}

// An address left by an exception of no std type (a game's log listener's, from
// the record of its failure) holds up neither the address queued behind it nor a
// later one.
TEST_F(TrackingSenderTest, AnAddressLeftByAnExceptionOfNoStdTypeHoldsUpNoOther) {
  lang::Ptr<TrackingEventSender> sender(new DefaultTrackingEventSender);
  {
    testsupport::ThrowingLog throwing("Failed to send 3rd party tracking event: ",
                                      testsupport::ThrowingLog::GAME_FAILURE);
    sender->track3rdParty(m_cloud.url("/tracker/missing"));
    sender->track3rdParty(m_cloud.url("/tracker/page"));
    ASSERT_TRUE(identitytest::pumpUntil([&] { return gets("/tracker/page") == 1; }));
    EXPECT_TRUE(throwing.thrown());
  }
  sender->track3rdParty(m_cloud.url("/tracker/no-content"));
  ASSERT_TRUE(identitytest::pumpUntil([&] { return gets("/tracker/no-content") == 1; }));
}

// The process-wide cookie and user-agent lines while two managers' requesters run.
TEST_F(TrackingSenderTest, RequestersOfTwoManagersRunAtOnce) {
  adsService().scriptAd("game", {testcloud::adReply(R"({"type":"ad","passback":"g"})", "s1")});
  adsService().scriptAd("channel", {testcloud::adReply(R"({"type":"ad","passback":"c"})", "s2")});
  vnt::ads::Config gameConfig(identity.get());
  vnt::ads::Config channelConfig(identity.get());
  lang::Ptr<vnt::ads::AdRequester> game(new vnt::ads::AdRequester("game", gameConfig));
  lang::Ptr<vnt::ads::AdRequester> channel(new vnt::ads::AdRequester("channel", channelConfig));
  auto run = [](lang::Ptr<vnt::ads::AdRequester> requester) {
    for (int i = 0; i < 5; ++i) {
      requester->fetch(0, 0, i % 2 == 1);
      requester->sendImpressionImage("A");
    }
  };
  std::thread first(run, game);
  std::thread second(run, channel);
  first.join();
  second.join();
  EXPECT_EQ(game->state(), vnt::ads::AdRequester::READY);
  EXPECT_EQ(channel->state(), vnt::ads::AdRequester::READY);
  EXPECT_EQ(posts("ad").size(), 10u);
  EXPECT_EQ(posts("track/image").size(), 10u);
  std::string const cookie = vnt::ads::AdRequester::sessionCookieForTesting();
  EXPECT_TRUE(cookie == "Cookie: cirrant-session=s1" || cookie == "Cookie: cirrant-session=s2") << cookie;
  for (testsupport::Request const& r : m_cloud.requests()) EXPECT_FALSE(r.hasHeader("User-Agent"));
  vnt::Application::update();  // the posted events find their listeners gone
}

}  // namespace
