// Other networks' ads: the configuration read from the ad, the adapter's callbacks
// (played by the test, as the Linux adapter never calls) and content caching.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "AdsCloudFixture.h"
#include "ViewDoubles.h"
#include "ads/AdsSdkView.h"
#include "lang/Ptr.h"
#include "support/LogCapture.h"
#include "vnt/ContentCache.h"

namespace {

using vnt::ads::AdsSdk;
using vnt::ads::AdsSdkView;
using vnt::ads::View;

using Signals = std::vector<std::string>;

// Each test plays the adapter's part by hand: it loads an ad into an AdsSdkView, calls the view's
// callbacks in the order under test, and compares the strings the listener recorded. take()
// returns what was recorded since the last take and empties it, so an expected list holds only
// what came in between. The view gets its cache and its listener from the fixture, so both have to
// be there as long as the view is used.
class AdsSdkViewTest : public adstest::AdsCloudTest {
 protected:
  void SetUp() override {
    AdsCloudTest::SetUp();
    // The running test's name is part of the cache name, so tests of this fixture do not meet each
    // other's downloads.
    cache = new vnt::ContentCache(std::string("sdk-view-") + ::testing::UnitTest::GetInstance()->current_test_info()->name(),
                                  1000000);
    view = new AdsSdkView(&listener, "p", "channel", cache);
  }
  void TearDown() override {
    // Released by hand, view before cache, because the members would otherwise live on until the
    // fixture's destructor, which runs after the base TearDown.
    view = nullptr;
    cache = nullptr;
    AdsCloudTest::TearDown();
  }

  static View::Properties sdkAd(char const* adType, char const* sdkConfig) {
    return {{"type", "otherSDK"}, {"adType", adType}, {"sdkConfig", sdkConfig}};
  }
  static char const* const CONFIG;

  adstest::RecordingViewListener listener;
  lang::Ptr<vnt::ContentCache> cache;
  lang::Ptr<AdsSdkView> view;
  AdsSdk sdk{AdsSdk::BANNER};  // the adapter the callbacks name
};

// The second entry is there to be passed over. The keys are deliberately unsorted ("w" before
// "h"), while the expected texts below have them sorted.
char const* const AdsSdkViewTest::CONFIG =
    R"([{"sdk":"Net","adId":"A1","linkId":"L1","config":{"zone":"z","size":{"w":1,"h":2}}},{"sdk":"Second"}])";

TEST_F(AdsSdkViewTest, ConfigurationIsTheFirstEntryWithRewardAndUIPropertiesMergedIn) {
  struct Case {
    char const* name;
    View::Properties extra;
    char const* config;
  };
  // The patch case, traced: "zone":null removes "zone", "size":{"w":3} changes only "w" and leaves
  // "h" at 2, and "skip" is added. A patch that does not parse leaves the configuration as it was.
  Case const cases[] = {
      {"plain", {}, R"({"size":{"h":2,"w":1},"zone":"z"})"},
      {"rewarded", {{"rewardable", "true"}}, R"({"rewardable":true,"size":{"h":2,"w":1},"zone":"z"})"},
      {"UI properties patch it", {{"uiProperties", R"({"zone":null,"size":{"w":3},"skip":true})"}},
       R"({"size":{"h":2,"w":3},"skip":true})"},
      {"UI properties that do not parse", {{"uiProperties", "{"}}, R"({"size":{"h":2,"w":1},"zone":"z"})"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    lang::Ptr<AdsSdkView> fresh(new AdsSdkView(&listener, "p", "", cache));
    View::Properties properties = sdkAd("interstitial", CONFIG);
    // insert() would keep a key that sdkAd() already set; the extra keys are all new, so each of
    // them gets in.
    properties.insert(c.extra.begin(), c.extra.end());
    fresh->load(properties);
    ASSERT_TRUE(fresh->sdkConfig());
    EXPECT_EQ(fresh->sdkConfig()->sdk, "Net");
    EXPECT_EQ(fresh->sdkConfig()->adId, "A1");
    EXPECT_EQ(fresh->sdkConfig()->linkId, "L1");
    EXPECT_EQ(fresh->sdkConfig()->config, c.config);
    EXPECT_TRUE(fresh->isLoading());  // the Linux adapter never answers
    EXPECT_TRUE(listener.take().empty());
  }
}

TEST_F(AdsSdkViewTest, ConfigurationsThatGiveNothingToLoadFail) {
  struct Case {
    char const* name;
    View::Properties properties;
    Signals signals;
    size_t logged;  // "Error parsing sdkConfig: "
  };
  // An empty list parses, so it fails without a log line, while text that is no JSON list also
  // logs. In the last two cases the load gives neither a signal nor a log line, so the game hears
  // nothing.
  Case const cases[] = {
      {"an empty list", sdkAd("banner", "[]"), {"state FAILED"}, 0},
      {"not JSON, nothing held before", sdkAd("banner", "{"), {"state FAILED"}, 1},
      {"not a list", sdkAd("banner", R"({"sdk":"Net"})"), {"state FAILED"}, 1},
      {"an ad type the view does not know", sdkAd("video", CONFIG), {}, 0},
      {"no configuration", {{"type", "otherSDK"}, {"adType", "banner"}}, {}, 0},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    // A new view for each case, since a view that still holds a configuration would load that one
    // again instead of failing.
    lang::Ptr<AdsSdkView> fresh(new AdsSdkView(&listener, "p", "", cache));
    testsupport::LogCapture log;
    fresh->load(c.properties);
    EXPECT_EQ(listener.take(), c.signals);
    EXPECT_FALSE(fresh->isLoading());
    EXPECT_FALSE(fresh->sdkConfig());
    EXPECT_EQ(log.startingWith("Error parsing sdkConfig: ").size(), c.logged);
  }
  // A configuration held from before is loaded again when the new one does not parse.
  view->load(sdkAd("banner", CONFIG));
  // Opened after the first load, so the count belongs to the second load alone.
  testsupport::LogCapture log;
  view->load(sdkAd("banner", "not json"));
  EXPECT_EQ(log.startingWith("Error parsing sdkConfig: ").size(), 1u);
  ASSERT_TRUE(view->sdkConfig());
  EXPECT_EQ(view->sdkConfig()->sdk, "Net");
  EXPECT_TRUE(view->isLoading());
}

TEST_F(AdsSdkViewTest, BannerShowsOnceHidesAndReportsItsLife) {
  view->load(sdkAd("banner", CONFIG));
  EXPECT_FALSE(view->show());  // not ready
  view->onAdReady(sdk, true);
  EXPECT_EQ(listener.take(), (Signals{"state READY"}));
  EXPECT_TRUE(view->show());
  // A second show() is refused even before the adapter has confirmed the first with onAdShown().
  EXPECT_FALSE(view->show());
  view->onAdShown(sdk);
  view->onAdReady(sdk, true);  // while shown: logged, ignored
  view->onClick(sdk);
  view->onAdSizeChanged(sdk, 320, 50);
  view->onUrlOpenRequest(sdk, "http://a/go");
  // The impression carries "adId" and comes before the state; the click carries "linkId". There is
  // no second "state READY", which shows that the late onAdReady() was ignored.
  EXPECT_EQ(listener.take(), (Signals{"impression A1", "state SHOWN", "click L1", "size 320x50", "open http://a/go"}));
  EXPECT_TRUE(view->hide());
  // The view counts as not visible as soon as hide() is accepted, before the adapter calls
  // onAdHidden().
  EXPECT_FALSE(view->isVisible());
  EXPECT_TRUE(view->hide());  // not visible: accepted, nothing to do
  view->onAdHidden(sdk, false);
  // Two hide() calls and the adapter's answer give a single HIDDEN.
  EXPECT_EQ(listener.take(), (Signals{"state HIDDEN"}));
}

TEST_F(AdsSdkViewTest, InterstitialCannotBeHiddenByTheGame) {
  view->load(sdkAd("interstitial", CONFIG));
  view->onAdReady(sdk, true);
  ASSERT_TRUE(view->show());
  EXPECT_FALSE(view->hide());
  // Visible from show() on: onAdShown() has not been called here.
  EXPECT_TRUE(view->isVisible());
}

TEST_F(AdsSdkViewTest, RewardedAdReportsHowItEnded) {
  View::Properties rewarded = sdkAd("interstitial", CONFIG);
  rewarded["rewardable"] = "true";
  struct Case {
    bool shown;
    bool completed;
    Signals signals;
  };
  // A shown ad that ends reports its video as 100 when completed and as 0 when not, before HIDDEN.
  // An ad hidden without having been shown gives FAILED instead, even with completed set. The same
  // view is loaded again for each case, so a view must be reusable after either ending.
  for (Case const& c : {Case{true, true, {"state SHOWN", "impressionVideo 100 A1", "state HIDDEN"}},
                        Case{true, false, {"state SHOWN", "impressionVideo 0 A1", "state HIDDEN"}},
                        Case{false, true, {"state FAILED"}}}) {
    SCOPED_TRACE(std::to_string(c.shown) + std::to_string(c.completed));
    view->load(rewarded);
    view->onAdReady(sdk, true);
    // Drops the signals of loading and getting ready, so that the lists hold only the ad's end.
    listener.take();
    if (c.shown) view->onAdShown(sdk);
    view->onAdHidden(sdk, c.completed);
    EXPECT_EQ(listener.take(), c.signals);
  }
}

TEST_F(AdsSdkViewTest, CallbacksWithoutAConfigurationAreLoggedAndIgnored) {
  view->load(sdkAd("banner", "[]"));  // fails and drops the configuration
  // Drops the FAILED of the load, so that the check below sees only what the callbacks signal.
  listener.take();
  testsupport::LogCapture log;
  view->onAdShown(sdk);
  view->onClick(sdk);
  view->onAdHidden(sdk, true);
  EXPECT_TRUE(listener.take().empty());
  for (char const* callback : {"onAdShown", "onClick", "onAdHidden"}) {
    std::vector<testsupport::LogCapture::Record> const records =
        log.startingWith(std::string(callback) + " called with no sdk active");
    ASSERT_EQ(records.size(), 1u) << callback;
    EXPECT_EQ(records[0].priority, 1);
  }
}

TEST_F(AdsSdkViewTest, CachingRequestsDownloadForTheAdapterAndLateAnswersAreIgnored) {
  std::string const url = m_cloud.putFile("creative.bin", "creative");
  view->load(sdkAd("banner", CONFIG));
  view->onCachingRequest(sdk, url, "sdk-folder");
  testsupport::LogCapture log;
  // The log is opened after the request, so this wait relies on the answer being logged while the
  // application is pumped.
  ASSERT_TRUE(identitytest::pumpUntil([&] { return !log.startingWith("caching finished. url: ").empty(); }));
  EXPECT_EQ(log.startingWith("caching finished. url: ")[0].message,
            "caching finished. url: " + url + ", success: true");
  // The finished download alone ends the loading; onAdReady() has not been called yet.
  EXPECT_FALSE(view->isLoading());

  // Ready, but the file went: show asks for it again.
  view->onAdReady(sdk, true);
  std::string const path = cache->get(url);
  ASSERT_FALSE(path.empty());
  // Deletes the file behind the cache's back, so that a view already marked ready finds its
  // content missing.
  std::remove(path.c_str());
  EXPECT_FALSE(view->show());
  EXPECT_TRUE(view->isLoading());
  // A reset before the download ends: its answer is ignored.
  view->reset();
  // There is no event to wait for when an answer is ignored, so a fixed number of updates gives it
  // time to arrive. The one line counted afterwards is that of the first download.
  for (int i = 0; i < 20; ++i) vnt::Application::update();
  EXPECT_EQ(log.startingWith("caching finished. url: ").size(), 1u);
}

}  // namespace
