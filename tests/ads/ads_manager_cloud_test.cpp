// The ads manager end to end on the test cloud with the headless views, and its
// destruction with work under way.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "AdsManagerFixture.h"
#include "vnt/Application.h"

namespace {

using Heard = std::vector<std::string>;

class AdsManagerHeadlessTest : public adstest::AdsManagerTest {
 protected:
  AdsManagerHeadlessTest() : AdsManagerTest(false) {}
};

TEST_F(AdsManagerHeadlessTest, AdIsShownHiddenTrackedWithTheSessionCookieAndRefetched) {
  script("top", {banner("top", R"("track":"true","adId":"A7","nextAvailableSeconds":"90")")});
  ads->addPlacement("top", 0, 0, 320, 50);
  awaitRequester("top", "READY");
  ASSERT_TRUE(runUntil([&] { return !heard.empty(); }));
  EXPECT_EQ(take(), (Heard{"top READY"}));

  EXPECT_TRUE(ads->show("top"));
  EXPECT_EQ(take(), (Heard{"top SHOWN"}));
  ASSERT_TRUE(identitytest::pumpUntil([&] { return posts("track/image").size() == 1; }));
  testsupport::Request const impression = posts("track/image")[0];
  EXPECT_EQ(impression.header("Cookie"), "cirrant-session=cloud-session");
  EXPECT_EQ(value(testcloud::formFields(impression.body), "adId"), "A7");

  ads->hide("top");
  ASSERT_TRUE(runUntil([&] { return !heard.empty(); }, 5));
  EXPECT_EQ(take(), (Heard{"top HIDDEN"}));

  elapse(91);
  EXPECT_EQ(take(), (Heard{"top FAILED"}));
  awaitRequester("top", "READY", 2);
  ASSERT_TRUE(runUntil([&] { return !heard.empty(); }));
  EXPECT_EQ(take(), (Heard{"top READY"}));
  EXPECT_EQ(adRequests("top"), 2u);
}

TEST_F(AdsManagerHeadlessTest, HtmlInterstitialClosesItselfWhenItsCloseButtonAppearsAndFreesTheScreen) {
  script("full", {R"({"type":"ad","adType":"interstitial","contentType":"rich-media",)"
                  R"("content":"http://127.0.0.1/full.html"})"});
  script("top", {banner("top", R"("priority":"9")")});
  ads->addPlacement("full");
  ads->addPlacement("top", 0, 0, 320, 50);
  awaitRequester("full", "READY");
  awaitRequester("top", "READY");
  ASSERT_TRUE(runUntil([&] { return heard.size() == 2; }));
  take();

  ASSERT_TRUE(ads->show("full"));
  EXPECT_EQ(take(), (Heard{"full SHOWN"}));
  // The ad system may not hide it: it holds the screen, even against a higher priority.
  ads->hide("full");
  EXPECT_FALSE(ads->show("top"));
  elapse(1);
  EXPECT_TRUE(take().empty());

  // Its "X" appears 2 s after it was shown; nobody can press it, so it is pressed.
  ASSERT_TRUE(runUntil([&] { return !heard.empty(); }, 2));
  EXPECT_EQ(take(), (Heard{"full HIDDEN"}));
  EXPECT_TRUE(ads->show("top"));
  EXPECT_EQ(take(), (Heard{"top SHOWN"}));
}

// Holds the ads service's answer to the placement "slow" until opened.
class Gate {
 public:
  void open() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open = true;
    m_changed.notify_all();
  }
  void pass() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait_for(lock, std::chrono::seconds(20), [this] { return m_open; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_open = false;  // guarded by m_mutex
};

class AdsManagerDestructionTest : public adstest::AdsManagerTest {};

TEST_F(AdsManagerDestructionTest, DestructionReturnsAtOnceDropsUnsentRequestsAndLetsQueuedTrackingFinish) {
  // Click tracking stalls until the gate opens.
  Gate gate;
  script("shown", {banner("shown", R"("track":"true","adId":"A1","linkId":"L1")")});
  m_cloud.route("POST", "/ads/1.0/track/link", [&gate](testsupport::Request const&) {
    gate.pass();
    return testsupport::Reply::text(200, "OK");
  });
  ads->addPlacement("shown", 0, 0, 320, 50);
  adstest::RecordingWebView& view = loaded("shown");
  ASSERT_TRUE(ads->show("shown"));
  ASSERT_TRUE(identitytest::pumpUntil([&] { return posts("track/image").size() == 1; }));
  view.linkClicked("velko://nothing");
  ASSERT_TRUE(identitytest::pumpUntil([&] { return posts("track/link").size() == 1; }));

  // Behind the stalled click: an ad request, dropped, and a second click, sent.
  ads->addPlacement("queued");
  view.linkClicked("velko://nothing");
  ads->refresh("shown");
  take();

  auto const before = std::chrono::steady_clock::now();
  ads.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
  for (int i = 0; i < 5; ++i) vnt::Application::update();  // the posted refresh finds nobody
  EXPECT_EQ(vnt::ads::detail::liveManagerCores(), 1);

  gate.open();
  ASSERT_TRUE(identitytest::pumpUntil([] { return vnt::ads::detail::liveManagerCores() == 0; }));
  EXPECT_EQ(posts("track/link").size(), 2u);
  EXPECT_EQ(posts("track/image").size(), 1u);
  EXPECT_EQ(adRequests("queued"), 0u);
  EXPECT_EQ(take(), Heard{});
}

// An ad request under way runs to its end on the worker; its late answer reaches
// nobody and nothing freed.
TEST_F(AdsManagerDestructionTest, DestructionWithAnAdRequestHeldReturnsAtOnceAndDropsItsLateAnswer) {
  script("held", {banner("held")});
  m_cloud.inject(testcloud::Fault("POST", "/ads/1.0/ad").delay(std::chrono::seconds(3)));
  ads->addPlacement("held", 0, 0, 320, 50);
  ASSERT_TRUE(identitytest::pumpUntil([&] { return adRequests("held") == 1; }));
  take();

  auto const before = std::chrono::steady_clock::now();
  ads.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
  EXPECT_EQ(vnt::ads::detail::liveManagerCores(), 1);
  EXPECT_TRUE(identitytest::pumpUntil([] { return vnt::ads::detail::liveManagerCores() == 0; }));
  for (int i = 0; i < 5; ++i) vnt::Application::update();
  EXPECT_EQ(take(), Heard{});
  EXPECT_EQ(webView("held"), nullptr);
}

}  // namespace
