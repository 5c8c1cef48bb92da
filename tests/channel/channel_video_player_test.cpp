/*
 * Drives the channel's video player against a scripted platform player and checks both directions.
 * Calls on the channel player must show up in the platform's playlist, buttons, layers and
 * journal, and the platform's announced starts, clicks, positions and ends must reach the listener
 * as channel events. The fixture links the two ends, and takeEvents empties the listener's list so
 * that a check sees only what came since the last one. The final test builds its own player to
 * cover a null listener and destruction.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channel/ChannelVideoPlayer.h"
#include "channel/ChannelVideoPlayerListener.h"
#include "lang/Ptr.h"
#include "support/ScriptedVideoPlayer.h"

namespace {

using Reason = pf::VideoPlayerListener::PlaybackEndReason;

class RecordingListener : public channel::ChannelVideoPlayerListener {
 public:
  void onVideoStarted() override { events.push_back("started"); }
  void onVideoCancelled() override { events.push_back("cancelled"); }
  // std::to_string writes a float with six decimals, so 1.5 is recorded as "1.500000"; the reason
  // is written as its number.
  void onVideoEnded(Reason reason, float secondsPlayed, float secondsTotal) override {
    events.push_back("ended " + std::to_string(reason) + " " + std::to_string(secondsPlayed) + "/" +
                     std::to_string(secondsTotal));
  }
  void onVideoPlaylistEnded() override { events.push_back("playlist ended"); }
  void onShareButtonClicked() override { events.push_back("share"); }
  void onCuePointReached(pf::VideoPlayerListener::CuePoint const& cuePoint) override {
    events.push_back("cue " + cuePoint.name + " " + cuePoint.type + " " + std::to_string(cuePoint.secondsFromBeginning));
  }

  std::vector<std::string> events;
};

class ChannelVideoPlayerTest : public ::testing::Test {
 protected:
  ChannelVideoPlayerTest()
      : m_player(new channel::ChannelVideoPlayer("cirrantdata/images/channel", &m_listener, true)),
        m_platform(m_players.last()) {}

  std::vector<std::string> takeEvents() {
    std::vector<std::string> events;
    events.swap(m_listener.events);
    return events;
  }

  // Order matters here: m_players must exist before m_player, which gets its platform player from
  // it, and m_platform can be bound only after that. Destruction runs backwards, so the fixture's
  // hold on the player ends before the listener goes.
  testsupport::ScriptedVideoPlayers m_players;
  RecordingListener m_listener;
  lang::Ptr<channel::ChannelVideoPlayer> m_player;
  testsupport::ScriptedVideoPlayer& m_platform;
};

TEST_F(ChannelVideoPlayerTest, SetsUpThePlatformPlayer) {
  EXPECT_EQ(std::vector<bool>{true}, m_players.flags);
  EXPECT_EQ("cirrantdata/images/channel/close.png", m_platform.closeImage());
  EXPECT_EQ("cirrantdata/images/channel/close_press.png", m_platform.closePressedImage());
  EXPECT_EQ(1u, m_platform.listenerCount());

  m_player->setSource("https://cdn/v.mp4?on=Linux", 12.5f);
  ASSERT_EQ(1u, m_platform.playlist().size());
  EXPECT_EQ("https://cdn/v.mp4?on=Linux", m_platform.playlist()[0].getUrl());
  EXPECT_EQ(12.5f, m_platform.playlist()[0].getStartPositionSeconds());

  m_player->addExtraButton("share", "cirrantdata/images/channel/share_vid_player.png",
                           pf::VideoPlayer::EXTRA_BUTTON_POSITION_TOP_RIGHT);
  m_player->addExtraButton("share", "other.png", pf::VideoPlayer::EXTRA_BUTTON_POSITION_TOP_LEFT);  // refused
  ASSERT_EQ(1u, m_platform.buttons().size());
  EXPECT_EQ("cirrantdata/images/channel/share_vid_player.png", m_platform.buttons()[0].imagePath);

  // A layer's file name is joined to the image directory given to the constructor and so brings
  // its own slash, whereas a button's path is passed on unchanged.
  m_player->addExtraLayer("/age_rate_7.png", 3.0f, pf::VideoPlayer::EXTRA_BUTTON_POSITION_BOTTOM_RIGHT);
  ASSERT_EQ(1u, m_platform.layers().size());
  auto const& layer = m_platform.layers()[0];
  EXPECT_EQ("cirrantdata/images/channel/age_rate_7.png", layer.imagePath);
  EXPECT_EQ(3.0f, layer.firstNumber);
  EXPECT_EQ(pf::VideoPlayer::EXTRA_BUTTON_POSITION_BOTTOM_RIGHT, layer.position);
  EXPECT_EQ("", layer.firstText + layer.secondText);
  EXPECT_EQ(0.0f, layer.secondNumber);

  m_player->play();
  m_player->show();
  m_player->pause();
  EXPECT_TRUE(m_player->isPaused());
  m_player->resume();
  EXPECT_FALSE(m_player->isPaused());
  m_player->hide();
  m_player->close();
  EXPECT_EQ((std::vector<std::string>{"play https://cdn/v.mp4?on=Linux at 12.500000", "show", "pause", "resume",
                                      "hide", "close"}),
            m_platform.journal);
}

TEST_F(ChannelVideoPlayerTest, PlatformCallbacksBecomeChannelEvents) {
  m_player->setSource("https://cdn/v.mp4", 0);
  m_player->play();
  m_platform.announceStart();
  // Of these three clicks just the exact name "share" becomes an event; "close" and the
  // capitalised "Share" leave no trace in the list.
  m_platform.announceClick("share");
  m_platform.announceClick("close");
  m_platform.announceClick("Share");
  m_platform.announceCancel();
  EXPECT_EQ((std::vector<std::string>{"started", "share", "cancelled"}), takeEvents());

  // Every end reason is passed on with its seconds; the one-item playlist then ends.
  for (int reason = 0; reason <= 6; ++reason) {
    // The playlist ended in the round before, so each reason needs a new play.
    m_player->play();
    m_platform.announceEnd(static_cast<Reason>(reason), 1.5f, 90.25f);
    EXPECT_EQ((std::vector<std::string>{"ended " + std::to_string(reason) + " 1.500000/90.250000", "playlist ended"}),
              takeEvents());
  }
}

TEST_F(ChannelVideoPlayerTest, OnlyTheLastCuePointOfAReportArrives) {
  std::vector<channel::CuePointInfo> const cuePoints = {
      {"Q25", "quartile", 10.0f}, {"Q50", "quartile", 20.0f}, {"ad", "midroll", 25.0f}, {"Q75", "quartile", 30.0f}};
  m_player->setCuePoints(cuePoints);
  ASSERT_EQ(4u, m_platform.pendingCuePoints().size());
  EXPECT_EQ(25.0f, m_platform.pendingCuePoints()[2].secondsFromBeginning);

  // A point is reported once: 21.0 passes Q25 and Q50 together and only Q50 arrives, 21.5 brings
  // nothing new, and 26.0 passes just the midroll at 25.
  m_platform.announcePosition(5.0f);   // none reached
  m_platform.announcePosition(21.0f);  // Q25 and Q50 at once
  m_platform.announcePosition(21.5f);
  m_platform.announcePosition(26.0f);
  EXPECT_EQ((std::vector<std::string>{"cue Q50 quartile 20.000000", "cue ad midroll 25.000000"}), takeEvents());

  m_player->clearCuePoints();
  // 40 lies beyond Q75 at 30, which was still pending, so the silence here is due to the clearing.
  m_platform.announcePosition(40.0f);
  EXPECT_TRUE(takeEvents().empty());

  // An empty report from the platform is dropped.
  pf::VideoPlayer other(false);
  m_player->onCuePointReached(other, {});
  EXPECT_TRUE(takeEvents().empty());
}

TEST(ChannelVideoPlayerLifetime, NullListenerAndDestruction) {
  testsupport::ScriptedVideoPlayers players;
  {
    lang::Ptr<channel::ChannelVideoPlayer> const silent(new channel::ChannelVideoPlayer("img", nullptr, false));
    testsupport::ScriptedVideoPlayer& platform = players.last();
    silent->setCuePoints({{"Q25", "quartile", 1.0f}});
    silent->setSource("u", 0);
    silent->play();
    // With a null listener these announcements have to be dropped quietly rather than reach a
    // callback.
    platform.announceStart();
    platform.announcePosition(2.0f);
    platform.announceClick("share");
    platform.announceCancel();
    platform.announceEnd(pf::VideoPlayerListener::PLAYBACK_END_REASON_FINISHED, 1, 1);
  }
  EXPECT_EQ(0u, players.last().listenerCount());  // stopped listening before the player went
  EXPECT_EQ(1, players.last().referenceCount());  // only the platform's list still holds it
}

}  // namespace
