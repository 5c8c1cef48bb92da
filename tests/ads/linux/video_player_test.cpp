/*
 * Runs a VideoPlayer on the headless ad platform and checks the countdown text it draws and the
 * end reports its listener gets. Showing, hiding and reporting are queued steps, so the tests
 * alternate two moves: runFor lets countdown and animation time pass, and nextUpdate lets queued
 * work run. A hide therefore needs one update for the dismiss and another for the report, plus the
 * animation time when one is set. The later tests cover repeated shows, bad properties, disabled
 * ads and a player destroyed while its work is still queued.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ads/VideoPlayer.h"
#include "lang/Ptr.h"
#include "linux/AdPlatformFixture.h"
#include "support/LogCapture.h"

namespace {

using vnt::ads::VideoPlayer;

// One end report as the listener received it; percent runs from 0 to 100, not from 0 to 1.
struct Ended {
  bool failed;
  float percent;
};

// Keeps end reports apart from the other callbacks, so a test can check the values of an end and,
// by finding others empty, that no other event came with it.
struct PlayerEvents : VideoPlayer::Listener {
  void onVideoEnded(VideoPlayer&, bool failed, float percent) override { ended.push_back(Ended{failed, percent}); }
  void onVideoTrackEvent(VideoPlayer&, std::string const&) override { others.push_back("track"); }
  void onCustomControlClicked(VideoPlayer&, std::string const&, float) override { others.push_back("control"); }
  void onEndCardReady(VideoPlayer&, bool) override { others.push_back("end card"); }
  void onEndCardClick(VideoPlayer&, std::string const&) override { others.push_back("end card click"); }
  void onEndCardTrackEvent(VideoPlayer&, std::string const&, std::string const&) override {
    others.push_back("end card track");
  }

  std::vector<Ended> ended;
  std::vector<std::string> others;
};

class VideoPlayerTest : public adstest::AdPlatformFixture {
 protected:
  VideoPlayerTest() : player(new VideoPlayer) { player->setListener(&events); }

  // Shows the player; the countdown starts in the update that follows.
  void showNow() {
    player->show();
    nextUpdate();
  }
  // Hides the player and delivers what the dismiss posted.
  void hideNow() {
    player->hide();
    // The first update runs the dismiss and the second delivers the end it posted. With a fade
    // set, the end is still 0.5 s away after both.
    nextUpdate();
    nextUpdate();
  }
  static std::string countdownText() {
    std::shared_ptr<vnt::ads::PlaceholderView> view = onlyAdView();
    // A marker text stands for a missing view, so a comparison fails with a readable message and
    // no null pointer is followed.
    return view ? view->drawnText() : std::string("(no view)");
  }

  // Declared before player, so it is destroyed after it and the listener address given in the
  // constructor stays valid for as long as the fixture holds the player.
  PlayerEvents events;
  lang::Ptr<VideoPlayer> player;
};

TEST_F(VideoPlayerTest, CountdownRunsFromFiveToOneAndEndsWithTheWholeVideoShown) {
  player->load("/tmp/video.mp4");
  player->loadEndCard("<p>card</p>", "html");
  showNow();
  std::vector<std::string> texts{countdownText()};
  // With the text taken right after the show, this samples the countdown at 0, 1, 2, 3 and 4 s.
  for (int second = 1; second < 5; ++second) {
    runFor(1.0);
    texts.push_back(countdownText());
  }
  // The singular text ends in a space where the plural has its s, so the trailing space belongs to
  // the expected value.
  EXPECT_EQ(texts, (std::vector<std::string>{"This video will end in 5 seconds", "This video will end in 4 seconds",
                                             "This video will end in 3 seconds", "This video will end in 2 seconds",
                                             "This video will end in 1 second "}));
  EXPECT_EQ(onlyAdView()->frame().width, 1280);
  EXPECT_EQ(onlyAdView()->drawnFontSize(), 36);
  EXPECT_TRUE(events.ended.empty());

  // The fifth second takes the view off the screen within this run; the update after it is for the
  // end report, which is posted.
  runFor(1.0);
  EXPECT_TRUE(adViews().empty());
  nextUpdate();
  ASSERT_EQ(events.ended.size(), 1u);
  EXPECT_FALSE(events.ended[0].failed);
  EXPECT_FLOAT_EQ(events.ended[0].percent, 100);
  // The end card loaded above raises no event of its own up to this point.
  EXPECT_TRUE(events.others.empty());
}

TEST_F(VideoPlayerTest, HideReportsTheShareOfTheCountdownShown) {
  struct Case {
    double shownFor;
    float percent;
  };
  // The share counts whole seconds out of five: 0.875 s has no full second and gives 0, 2.0 s
  // gives 2/5 or 40, and 4.5 s gives 4/5 or 80.
  for (Case const& c : {Case{0.0, 0}, Case{0.875, 0}, Case{2.0, 40}, Case{4.5, 80}}) {
    SCOPED_TRACE(c.shownFor);
    PlayerEvents heard;
    // No video is loaded into this player: the countdown and its report work without one.
    lang::Ptr<VideoPlayer> video(new VideoPlayer);
    video->setListener(&heard);
    video->show();
    nextUpdate();
    runFor(c.shownFor);
    video->hide();
    nextUpdate();
    nextUpdate();
    ASSERT_EQ(heard.ended.size(), 1u);
    EXPECT_FALSE(heard.ended[0].failed);
    EXPECT_FLOAT_EQ(heard.ended[0].percent, c.percent);
    // A second hide, and the rest of the countdown, send nothing.
    video->hide();
    // Longer than the whole 5 s countdown, so a tick that survived the hide would have ended it a
    // second time by now.
    runFor(6.0);
    EXPECT_EQ(heard.ended.size(), 1u);
  }
}

TEST_F(VideoPlayerTest, HiddenPlayerShownAgainCountsDownFromFive) {
  showNow();
  runFor(2.0);
  hideNow();
  // Drops the report of the first hide, so the count at the end covers the second run alone.
  events.ended.clear();
  // Puts the second show half a second off the first run's ticks. A tick left from that run would
  // come about 0.5 s after the new show and turn the text to 4 before the check at 0.875 s.
  runFor(0.5);
  showNow();
  EXPECT_EQ(countdownText(), "This video will end in 5 seconds");
  runFor(0.875);
  EXPECT_EQ(countdownText(), "This video will end in 5 seconds");
  runFor(0.125);
  EXPECT_EQ(countdownText(), "This video will end in 4 seconds");
  // A show while on screen changes nothing.
  player->show();
  // Two seconds into the second run: 3 is the next text only if the extra show neither restarted
  // the countdown nor added a second one.
  runFor(1.0);
  EXPECT_EQ(countdownText(), "This video will end in 3 seconds");
  runFor(3.0);
  nextUpdate();
  ASSERT_EQ(events.ended.size(), 1u);
  EXPECT_FLOAT_EQ(events.ended[0].percent, 100);
}

TEST_F(VideoPlayerTest, UIModeWithoutAnimationDropsTheEarlierAnimator) {
  player->setUIMode(VideoPlayer::UI_ADS, R"({"animation":"fade","rewardable":true})");
  showNow();
  hideNow();
  EXPECT_TRUE(events.ended.empty());  // the fade-out takes 0.5 s
  runFor(0.5);
  nextUpdate();
  ASSERT_EQ(events.ended.size(), 1u);

  // These properties name no animation, which removes the fade. The two updates in hideNow are
  // then enough for the second report.
  player->setUIMode(VideoPlayer::UI_ADS, R"({"rewardable":false})");
  showNow();
  hideNow();
  EXPECT_EQ(events.ended.size(), 2u);
}

TEST_F(VideoPlayerTest, BadUIPropertiesAreLoggedAndKeepTheAnimator) {
  player->setUIMode(VideoPlayer::UI_ADS, R"({"animation":"fade"})");
  // A wrong type for each of the two keys, then malformed JSON. The log capture is made anew in
  // each round, so one error is expected per call and not in total.
  for (char const* properties : {R"({"rewardable":"yes"})", R"({"animation":5})", "[1,"}) {
    SCOPED_TRACE(properties);
    testsupport::LogCapture log;
    player->setUIMode(VideoPlayer::UI_ADS, properties);
    std::vector<testsupport::LogCapture::Record> errors = errorRecords(log);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].tag, "VideoPlayer::Impl");
  }
  showNow();
  hideNow();
  // Nothing has arrived after the two updates of hideNow, which shows that the fade set first is
  // still in use.
  EXPECT_TRUE(events.ended.empty());
  runFor(0.5);
  nextUpdate();
  EXPECT_EQ(events.ended.size(), 1u);
}

TEST_F(VideoPlayerTest, PlayerShownAgainAfterAnyDismissPlaysAndEndsLikeTheFirstTime) {
  for (char const* properties : {"{}", R"({"animation":"fade"})", R"({"animation":"fade-in"})",
                                 R"({"animation":"vertical-slide"})"}) {
    // Shown again once the dismiss animation ended, or while it still runs.
    for (bool whileLeaving : {false, true}) {
      SCOPED_TRACE(std::string(properties) + (whileLeaving ? " while leaving" : " after leaving"));
      // A round may end with a hidden view still in the window, as its last check allows, so the
      // window is reset before the next one looks for its only view.
      vnt::ads::VntAdsUtils::resetHeadlessWindow(1280, 800);
      PlayerEvents heard;
      lang::Ptr<VideoPlayer> video(new VideoPlayer);
      video->setListener(&heard);
      video->setUIMode(VideoPlayer::UI_ADS, properties);
      video->show();
      nextUpdate();
      runFor(2.0);
      video->hide();
      nextUpdate();  // the dismiss runs
      if (!whileLeaving) {
        // One second covers the longest of these dismiss animations, so the first end must have
        // arrived before the second show.
        runFor(1.0);
        nextUpdate();
        nextUpdate();
        ASSERT_EQ(heard.ended.size(), 1u);
      }

      video->show();
      nextUpdate();
      std::shared_ptr<vnt::ads::PlaceholderView> view = onlyAdView();
      ASSERT_TRUE(view);
      EXPECT_FALSE(view->isHidden());
      EXPECT_EQ(view->drawnText(), "This video will end in 5 seconds");
      // Stops 0.125 s before the fifth tick; the next run adds exactly that much to complete the 5
      // s.
      runFor(4.875);
      EXPECT_EQ(view->drawnText(), "This video will end in 1 second ");
      runFor(0.125 + 1.0);  // the last tick, and the longest dismiss animation
      nextUpdate();
      // Both ends arrive, in order, even when the second show came during the first dismiss: 40
      // for the 2 s shown at first, then 100.
      ASSERT_EQ(heard.ended.size(), 2u);
      EXPECT_FLOAT_EQ(heard.ended[0].percent, 40);
      EXPECT_FLOAT_EQ(heard.ended[1].percent, 100);
      EXPECT_FALSE(heard.ended[1].failed);
      EXPECT_TRUE(adViews().empty() || adViews()[0]->isHidden());
    }
  }
}

TEST_F(VideoPlayerTest, ParsesNoVast) {
  EXPECT_TRUE(player->parseVast("").empty());
  // A document with one media file gives an empty result too, not just the empty string.
  EXPECT_TRUE(player
                  ->parseVast("<VAST version=\"2.0\"><Ad><InLine><Creatives><Creative><Linear><MediaFiles>"
                              "<MediaFile type=\"video/mp4\">http://127.0.0.1/v.mp4</MediaFile>"
                              "</MediaFiles></Linear></Creative></Creatives></InLine></Ad></VAST>")
                  .empty());
}

TEST_F(VideoPlayerTest, DisabledEnvironmentFailsEveryShowAtOnce) {
  disableAds();
  PlayerEvents heard;
  // Built after ads were disabled; the fixture's own player was created while they were still
  // enabled.
  lang::Ptr<VideoPlayer> video(new VideoPlayer);
  video->setListener(&heard);
  video->setUIMode(VideoPlayer::UI_ADS, "{");
  testsupport::LogCapture log;
  for (int show = 0; show < 2; ++show) {
    video->show();
    nextUpdate();
    video->hide();
    runFor(1.0);
  }
  // One failed end for each of the two shows; the hides in between add none.
  ASSERT_EQ(heard.ended.size(), 2u);
  for (Ended const& e : heard.ended) {
    EXPECT_TRUE(e.failed);
    EXPECT_EQ(e.percent, 0);
  }
  EXPECT_TRUE(adViews().empty());
  EXPECT_EQ(log.startingWith("Unfortunately ads implementation is disabled in this environment").size(), 2u);
}

TEST_F(VideoPlayerTest, PlayerDestroyedDuringItsCountdownKeepsItsViewUntilTheEndAndReportsNothing) {
  showNow();
  runFor(2.0);
  player = nullptr;
  ASSERT_TRUE(onlyAdView());
  // 2.0 + 2.875 = 4.875 s, just before the last tick. The countdown goes on although the test has
  // let go of the player.
  runFor(2.875);
  EXPECT_EQ(countdownText(), "This video will end in 1 second ");
  runFor(0.125);
  EXPECT_TRUE(adViews().empty());
  runFor(1.0);
  EXPECT_TRUE(events.ended.empty());

  // An end already posted when the player goes reaches nobody.
  lang::Ptr<VideoPlayer> other(new VideoPlayer);
  other->setListener(&events);
  other->show();
  nextUpdate();
  other->hide();
  nextUpdate();  // the dismiss posts the end
  other = nullptr;
  runFor(1.0);
  EXPECT_TRUE(events.ended.empty());
}

}  // namespace
