// The life of one placement: what the game hears as the ads service answers and
// the view reports, refetches, moving on to the passback and display timing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AdsManagerFixture.h"

namespace {

using adstest::RecordingWebView;
using Heard = std::vector<std::string>;

// Keeps the fixture's default of installing the view doubles, so page loads and finished hides
// happen when a test reports them.
class AdPlacementTest : public adstest::AdsManagerTest {};

TEST_F(AdPlacementTest, TypicalLifeIsHeardOnceAChangeAndARefreshDueWhileVisibleWaitsForTheHide) {
  script("top", {banner("top", R"("nextAvailableSeconds":"120")")});
  ads->addPlacement("top", 0, 0, 320, 50);
  RecordingWebView* view = &loaded("top");
  EXPECT_EQ(take(), (Heard{"top READY"}));
  EXPECT_TRUE(ads->show("top"));
  ads->hide("top");
  EXPECT_TRUE(view->called("hide animated"));
  // The double merely recorded the hide, so the test has to report its end.
  view->hidden();
  EXPECT_EQ(take(), (Heard{"top SHOWN", "top HIDDEN"}));

  // Used: the refresh timer refetches once "nextAvailableSeconds" have passed.
  elapse(119);
  // One second short of the 120. The next step brings the total to 121, and "top FAILED" tells the
  // game that the used ad is gone while a new one is fetched.
  EXPECT_EQ(adRequests("top"), 1u);
  elapse(2);
  EXPECT_EQ(take(), (Heard{"top FAILED"}));
  // The count covers the whole test, so 2 means the first fetch and this refetch.
  awaitRequester("top", "READY", 2);
  view = &loaded("top");
  EXPECT_EQ(take(), (Heard{"top READY"}));

  // Shown again after a hide: the timer runs out while the ad is on screen.
  EXPECT_TRUE(ads->show("top"));
  // No ads->hide() came before this: a hide reported by the view itself counts as well.
  view->hidden();
  EXPECT_TRUE(ads->show("top"));
  elapse(125);
  // 125 seconds are past the 120, yet no third request goes out while the ad is visible.
  EXPECT_EQ(adRequests("top"), 2u);
  EXPECT_EQ(take(), (Heard{"top SHOWN", "top HIDDEN", "top SHOWN"}));
  // The overdue refetch now starts with the hide, so HIDDEN and FAILED are heard together.
  view->hidden();
  EXPECT_EQ(take(), (Heard{"top HIDDEN", "top FAILED"}));
  awaitRequester("top", "READY", 3);
  EXPECT_EQ(adRequests("top"), 3u);
}

TEST_F(AdPlacementTest, FirstFailureIsSilentAndRetriedAfterTheRepliedDelay) {
  // An empty reply is retried after 60 seconds, a delay in the reply replaces that, and "0" turns
  // retrying off.
  struct Case {
    char const* name;
    char const* reply;
    int retrySeconds;  // 0: never
  };
  Case const cases[] = {
      {"plain", "{}", 60},
      {"later", R"({"nextAvailableSeconds":"300"})", 300},
      {"never", R"({"nextAvailableSeconds":"0"})", 0},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    script(c.name, {c.reply});
    ads->addPlacement(c.name);
    awaitRequester(c.name, "FAILED");
    if (c.retrySeconds > 0) {
      // For 60 this stops at 59 seconds with one request, and the next 2 seconds reach 61 with
      // two. Earlier cases may go on retrying meanwhile, but requests are counted by placement
      // name.
      elapse(c.retrySeconds - 1);
      EXPECT_EQ(adRequests(c.name), 1u);
      elapse(2);
      awaitRequester(c.name, "FAILED", 2);
      EXPECT_EQ(adRequests(c.name), 2u);
    } else {
      // Longer than the longest delay in the table, 300 seconds.
      elapse(400);
      EXPECT_EQ(adRequests(c.name), 1u);
    }
    EXPECT_EQ(ads->getState(c.name), vnt::Ads::FAILED);
  }
  // Checked after all the cases: getState() gave FAILED each time, yet the handler heard nothing.
  EXPECT_EQ(take(), Heard{});
}

TEST_F(AdPlacementTest, ConfigCounterMovesOnToThePassbackAndACountInProgressCarriesOver) {
  script("top", {banner("top", R"("configCounter":"3","passback":"pb1")")});
  ads->addPlacement("top", 0, 0, 320, 50);
  RecordingWebView* view = &loaded("top");
  for (int hide = 1; hide <= 3; ++hide) {
    // Runs after 0, 1 and 2 hides, so the message may come no earlier than the third.
    EXPECT_TRUE(log.startingWith("config counter reached zero").empty());
    ASSERT_TRUE(ads->show("top"));
    view->hidden();
  }
  EXPECT_EQ(take(), (Heard{"top READY", "top SHOWN", "top HIDDEN", "top SHOWN", "top HIDDEN", "top SHOWN",
                           "top HIDDEN", "top FAILED"}));
  auto const line = log.startingWith("config counter reached zero. moving on...");
  ASSERT_EQ(line.size(), 1u);
  EXPECT_EQ(line[0].tag, "Ads/AdsSdkView");
  awaitRequester("top", "READY", 2);
  // The refetch names the passback of the used-up ad in its "pi" field.
  EXPECT_EQ(value(adForms("top").back(), "pi"), "pb1");

  // After one hide the count stands at 2; a new ad with a max of 5 keeps it.
  script("top", {banner("top", R"("configCounter":"5")")});
  view = &loaded("top");
  ASSERT_TRUE(ads->show("top"));
  view->hidden();
  // The ad just hidden was fetched before the script changed, so its count went from 3 to 2. The
  // refresh brings the ad with 5, and the log shows counter 2 instead of a fresh 5.
  ads->refresh("top");
  awaitRequester("top", "READY", 3);
  loaded("top");
  EXPECT_EQ(log.startingWith("max config ads: ").back().message, "max config ads: 5, counter: 2");
}

TEST_F(AdPlacementTest, FailingViewMovesOnAtOnceOnlyWithAPassback) {
  struct Case {
    char const* name;
    char const* more;
    int refetchSeconds;  // -1: never by itself
  };
  Case const cases[] = {
      {"passback", R"("passback":"pb")", 0},
      {"delayed", R"("nextAvailableSeconds":"30")", 30},
      {"waiting", "", -1},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    script(c.name, {banner(c.name, c.more)});
    ads->addPlacement(c.name, 0, 0, 320, 50);
    // Not loaded(), which would report success.
    awaitWebView(c.name).pageLoaded(false);
    if (c.refetchSeconds == 0) {
      awaitRequester(c.name, "READY", 2);
      EXPECT_EQ(value(adForms(c.name).back(), "pi"), "pb");
    } else if (c.refetchSeconds > 0) {
      elapse(c.refetchSeconds - 1);
      EXPECT_EQ(adRequests(c.name), 1u);
      elapse(2);
      awaitRequester(c.name, "READY", 2);
    } else {
      // Unlike a failed fetch, with its 60 seconds by default, a failed view without a passback or
      // a delay in the reply isn't refetched.
      elapse(200);
      EXPECT_EQ(adRequests(c.name), 1u);
    }
  }
}

TEST_F(AdPlacementTest, BannerWaitsForTheIntervalSinceAnyHideThenCyclesUntilHidden) {
  script("a", {banner("a")});
  script("b", {banner("b", R"("adDisplaySeconds":"30","adDisplayIntervalSeconds":"60")")});
  ads->addPlacement("a", 0, 0, 320, 50);
  ads->addPlacement("b", 0, 100, 320, 50);
  RecordingWebView& other = loaded("a");
  RecordingWebView& view = loaded("b");
  ASSERT_TRUE(ads->show("a"));
  // The hide of "a" starts the wait for "b", which has not been shown yet.
  other.hidden();
  take();

  elapse(20);
  // Refused for now but remembered: "b" appears below without a second show(), between 59 and 61
  // seconds after the hide.
  EXPECT_FALSE(ads->show("b"));
  elapse(39);
  EXPECT_EQ(take(), Heard{});
  elapse(2);
  EXPECT_EQ(take(), (Heard{"b SHOWN"}));
  // From each event, the next is due d seconds later: not at d - 1, done at d + 1.
  for (int cycle = 0; cycle < 2; ++cycle) {
    // "b" was due at 60 seconds and the test stands at 61, so 28 more make 29 of its 30 display
    // seconds, and the next 2 make 31.
    elapse(28);
    EXPECT_EQ(view.calls.back(), "show");
    elapse(2);
    ASSERT_EQ(view.calls.back(), "hide animated");
    view.hidden();
    elapse(58);
    EXPECT_EQ(take(), (Heard{"b HIDDEN"}));
    elapse(2);
    EXPECT_EQ(take(), (Heard{"b SHOWN"}));
  }
  ads->hide("b");
  view.hidden();
  // More than three intervals of 60 seconds: a hide by the game ends the cycle.
  elapse(200);
  EXPECT_EQ(take(), (Heard{"b HIDDEN"}));
}

TEST_F(AdPlacementTest, DisplayTimerHidesOtherAdsOnceButNeverVideosOrExpandedAds) {
  // A non-banner is hidden once, "adDisplaySeconds" after it was shown.
  script("box", {R"({"type":"ad","adType":"expandable","contentType":"rich-media",)"
                 R"("content":"http://127.0.0.1/box.html","adDisplaySeconds":"10"})"});
  ads->addPlacement("box", 0, 0, 300, 250);
  RecordingWebView& box = loaded("box");
  ASSERT_TRUE(ads->show("box"));
  elapse(9);
  EXPECT_EQ(box.calls.back(), "show");
  elapse(2);
  ASSERT_EQ(box.calls.back(), "hide animated");
  box.hidden();
  // Three times the display time passes without a new show, where a banner with an interval would
  // return.
  elapse(30);
  EXPECT_EQ(take(), (Heard{"box READY", "box SHOWN", "box HIDDEN"}));

  // Expanded, it stays.
  ASSERT_TRUE(ads->show("box"));
  box.expanded();
  elapse(30);
  EXPECT_EQ(box.calls.back(), "show");
  EXPECT_EQ(take(), (Heard{"box SHOWN", "box EXPANDED"}));
  ads->hide("box");
  box.hidden();
  // Empties the list, so that the video's checks start from nothing.
  take();

  // A video is never timed.
  script("video", {R"({"type":"ad","adType":"interstitial","contentType":"video","cacheable":"false",)"
                   R"("content":"http://127.0.0.1:1/clip.mp4","adDisplaySeconds":"10"})"});
  ads->addPlacement("video");
  awaitRequester("video", "READY");
  // Heard without any report from the player, unlike a rich-media ad, which waits for its page.
  EXPECT_EQ(take(), (Heard{"video READY"}));
  ASSERT_TRUE(ads->show("video"));
  elapse(30);
  // After three times the 10 seconds the player's latest request is still the show.
  EXPECT_EQ(adstest::ViewDoubles::lastPlayer()->calls.back(), "show");
  EXPECT_EQ(take(), (Heard{"video SHOWN"}));
}

}  // namespace
