// channel::ChannelAdsManager over a real vnt::Ads on the test cloud's ads service
// (headless ad views), and without an identity.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channel/ChannelAdsManager.h"
#include "channel/ChannelAdsManagerListener.h"
#include "lang/EventQueue.h"
#include "lang/Ptr.h"
#include "support/LogCapture.h"
#include "support/Pump.h"
#include "support/cloud/AdsService.h"
#include "support/cloud/CloudIdentity.h"
#include "vnt/Application.h"

namespace {

using channel::ChannelAdsManager;
using testsupport::pumpUntil;

// Keeps each call in order, so a repeated notice shows as a second entry.
class HiddenAds : public channel::ChannelAdsManagerListener {
 public:
  void onAdsHidden(std::string const& placement) override { hidden.push_back(placement); }
  std::vector<std::string> hidden;
};

// An image interstitial that hides itself after `seconds` on screen.
std::string interstitial(std::string const& name, int seconds) {
  // The display time goes out as a JSON string, not a number: interstitial("shown", 2) gives
  // "adDisplaySeconds":"2" and an image named shown.png.
  return R"({"type":"ad","adType":"interstitial","contentType":"image","content":"http://127.0.0.1/)" + name +
         R"(.png","adDisplaySeconds":")" + std::to_string(seconds) + R"("})";
}

testsupport::Reply brokenReply() {
  testsupport::Reply reply;
  reply.status = 500;
  reply.body = "ads down";
  return reply;
}

// Runs once with a listener and once with none, since either may be combined with a missing
// identity.
TEST(ChannelAdsManagerTest, WithoutAnIdentityEveryCallDoesNothing) {
  testsupport::LogCapture log;
  HiddenAds listener;
  for (channel::ChannelAdsManagerListener* heard : {static_cast<channel::ChannelAdsManagerListener*>(&listener),
                                                    static_cast<channel::ChannelAdsManagerListener*>(nullptr)}) {
    lang::Ptr<ChannelAdsManager> ads(new ChannelAdsManager(nullptr, heard));
    ads->addPlacement("ChannelInterstitial");
    ads->setTargetingParams("ChannelInterstitial", {{"channel", "featured"}});
    ads->setTrackingParams("ChannelInterstitial", {{"videoId", "v1"}});
    ads->refresh("ChannelInterstitial");
    EXPECT_FALSE(ads->show("ChannelInterstitial"));
  }
  // The updates give a late notice its chance to arrive before the listener is checked.
  for (int i = 0; i < 3; ++i) vnt::Application::update();
  EXPECT_TRUE(listener.hidden.empty());
  // One record for each round: show logs its start even when it then returns false.
  EXPECT_EQ(2u, log.startingWith("start show ads").size());
  EXPECT_TRUE(log.startingWith("ChannelAdsManager failed").empty());
}

class ChannelAdsManagerCloudTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Updating before the sign-in lets work still queued from an earlier test run now and not in
    // the middle of this one.
    vnt::Application::update();
    m_identity = testsupport::signedInIdentity(m_cloud);
  }

  // Declared before the identity, which was made from it, so that the identity is destroyed first.
  testcloud::TestCloud m_cloud;
  std::unique_ptr<vnt::Identity> m_identity;
};

TEST_F(ChannelAdsManagerCloudTest, OnlyAHiddenAdReachesTheListener) {
  testsupport::LogCapture log;
  // The two seconds on screen have to outlast the wait for the other placement's failure, because
  // the listener is expected to be still empty after it.
  testcloud::adsService(m_cloud).scriptAd("shown", {testcloud::adReply(interstitial("shown", 2))});
  testcloud::adsService(m_cloud).scriptAd("broken", {brokenReply()});
  HiddenAds listener;
  lang::Ptr<ChannelAdsManager> ads(new ChannelAdsManager(m_identity.get(), &listener));
  ads->addPlacement("shown");
  ads->addPlacement("broken");
  ads->setTargetingParams("shown", {{"channel", "featured"}});
  // READY, then SHOWN; the other placement FAILED: none of it is heard.
  ASSERT_TRUE(pumpUntil([&] { return ads->show("shown"); }));
  // The listener is not told of a failure, so the log record is what the test waits on.
  ASSERT_TRUE(pumpUntil([&] { return !log.startingWith("broken changed state to FAILED").empty(); }));
  for (int i = 0; i < 5; ++i) vnt::Application::update();
  EXPECT_TRUE(listener.hidden.empty());

  // Its display time over, the ad hides itself: heard once.
  ASSERT_TRUE(pumpUntil([&] { return !listener.hidden.empty(); }));
  // A second notice for the same ad would turn up in these passes and break the comparison with a
  // single entry.
  for (int i = 0; i < 5; ++i) vnt::Application::update();
  EXPECT_EQ(std::vector<std::string>{"shown"}, listener.hidden);
  EXPECT_FALSE(log.startingWith("start show ads").empty());

  // Without a listener a hidden ad is dropped.
  testcloud::adsService(m_cloud).scriptAd("quiet", {testcloud::adReply(interstitial("quiet", 1))});
  // With no listener to ask, the log record of the hiding is the evidence that the ad got that
  // far.
  lang::Ptr<ChannelAdsManager> quiet(new ChannelAdsManager(m_identity.get(), nullptr));
  quiet->addPlacement("quiet");
  ASSERT_TRUE(pumpUntil([&] { return quiet->show("quiet"); }));
  EXPECT_TRUE(pumpUntil([&] { return !log.startingWith("Hid http://127.0.0.1/quiet.png").empty(); }));
  // Both managers are released before the last updates, so anything they left queued runs without
  // them. The listener was declared earlier than ads and outlives it, and it must still hold only
  // the one entry.
  quiet = nullptr;
  ads = nullptr;
  for (int i = 0; i < 5; ++i) vnt::Application::update();
  EXPECT_EQ(std::vector<std::string>{"shown"}, listener.hidden);
}

}  // namespace
