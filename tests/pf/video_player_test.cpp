/*
 * Tests the playlist logic that platform video players share, and the facade in front of it. A
 * scripted player records what the base class asks of it, and a listener records what is
 * announced; both write into one journal, so a single comparison checks calls and callbacks in
 * their true order. Tests play the platform by calling the announce methods, which may start the
 * next item from inside. Later tests let listeners change the source, remove each other or destroy
 * the player in the middle of an announcement, and the last one checks the player used when no
 * platform is installed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "pf/PlatformSeam.h"
#include "pf/VideoPlayer.h"
#include "pf/common/VideoPlayerImplBase.h"

using pf::VideoPlayer;
using pf::VideoPlayerListener;
using pf::VideoPlayerPlayListItem;
using Journal = std::vector<std::string>;
using CuePoint = VideoPlayerListener::CuePoint;

namespace {

// "%g" drops trailing zeros, so 1.5f is written as "1.5" and 0 as "0" in the journal.
std::string number(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
  return text;
}

// A platform player driven by the test: it journals what the base asks of it and
// answers play() from a script (true once the script is empty).
class ScriptedPlayer : public pf::VideoPlayerImplBase {
 public:
  ScriptedPlayer(VideoPlayer* owner, Journal& journal) : VideoPlayerImplBase(owner), m_journal(journal) {}

  bool play(std::string const& url, bool userControlEnabled, float startPositionSeconds) override {
    m_journal.push_back("play " + url + (userControlEnabled ? " controls" : "") + " at " +
                        number(startPositionSeconds));
    // Taken from the script before anything is announced, because the members may be gone once a
    // listener has run.
    bool answer = true;
    if (!playAnswers.empty()) {
      answer = playAnswers.front();
      playAnswers.pop_front();
    }
    if (announcesPreparing) {
      // As a platform player does: a listener may destroy this player inside.
      std::shared_ptr<bool> const alive = lifeToken();
      announceVideoPreparing(url);
      // The token is a local shared pointer, so it can still be read after the player's
      // destruction. When it says false, the method must leave without touching a member, the
      // journal reference included.
      if (!*alive) return false;
      // Reads the address again after the listener ran. The base class must therefore hand play()
      // a string that survives a change of source.
      m_journal.push_back("prepared " + url);
    }
    return answer;
  }
  void show() override { m_journal.push_back("show"); }
  void hide() override { m_journal.push_back("hide"); }
  void close() override { m_journal.push_back("close"); }
  void pause() override { m_journal.push_back("pause"); }
  void resume() override { m_journal.push_back("resume"); }

  // These open up protected state of the base class, so that tests can check what the journal does
  // not show.
  int index() const { return currentIndex; }
  size_t layerCount() const { return extraLayers.size(); }
  size_t buttonCount() const { return extraButtons.size(); }
  size_t cuePointCount() const { return cuePoints.size(); }

  // One answer is used up per play() call, from the front.
  std::deque<bool> playAnswers;
  bool announcesPreparing = false;

 private:
  // A reference to the test's journal, which has to outlive the player.
  Journal& m_journal;
};

// Journals every callback, prefixed with its name.
class JournalListener : public VideoPlayerListener {
 public:
  JournalListener(std::string name, Journal& journal, VideoPlayer const* owner)
      : m_name(std::move(name)), m_journal(journal), m_owner(owner) {}

  void onVideoPreparing(VideoPlayer& p, VideoPlayerPlayListItem item) override {
    note(p, "preparing " + item.getUrl());
  }
  void onVideoStarted(VideoPlayer& p, VideoPlayerPlayListItem item) override { note(p, "started " + item.getUrl()); }
  void onVideoCancelled(VideoPlayer& p) override { note(p, "cancelled"); }
  void onVideoEnded(VideoPlayer& p, VideoPlayerPlayListItem item, PlaybackEndReason reason, float played,
                    float total) override {
    // The reason is written as its number; the expectations below use 0 for finished, 1 for user
    // exited and 3 for a source error.
    note(p, "ended " + item.getUrl() + " reason " + std::to_string(reason) + " " + number(played) + "/" +
                number(total));
  }
  void onVideoPlaylistEnded(VideoPlayer& p, std::vector<VideoPlayerPlayListItem> list) override {
    std::string urls;
    for (auto const& item : list) urls += " " + item.getUrl();
    note(p, "playlist ended" + urls);
  }
  void onExtraButtonClicked(VideoPlayer& p, std::string const& id) override { note(p, "button " + id); }
  void onCuePointReached(VideoPlayer& p, std::vector<CuePoint> cues) override {
    std::string names;
    for (auto const& c : cues) names += " " + c.name;
    note(p, "cues" + names);
  }

 private:
  void note(VideoPlayer& p, std::string const& what) {
    // Compares addresses: listeners are registered with the platform player here, but must be
    // handed the facade.
    EXPECT_EQ(m_owner, &p) << "callbacks carry the facade";
    m_journal.push_back(m_name + ": " + what);
  }
  std::string m_name;
  Journal& m_journal;
  VideoPlayer const* m_owner;
};

VideoPlayerPlayListItem item(std::string const& url) {
  VideoPlayerPlayListItem i;
  i.setUrl(url);
  return i;
}

class VideoPlayerBaseTest : public ::testing::Test {
 protected:
  // The facade serves as the owner named in callbacks; the player under test is a separate member
  // and not the facade's own. Members are built in declaration order, so the journal exists before
  // the player and listener that refer to it.
  VideoPlayerBaseTest() : facade(false), player(&facade, journal), listener("L", journal, &facade) {
    player.addListener(&listener);
  }
  // Hands out the entries so far and leaves the journal empty, so that the next check sees just
  // what came later.
  Journal take() {
    Journal j;
    j.swap(journal);
    return j;
  }

  Journal journal;
  VideoPlayer facade;
  ScriptedPlayer player;
  JournalListener listener;
};

TEST_F(VideoPlayerBaseTest, OneItemEndsWithEndedThenCloseThenPlaylistEnded) {
  // This overload turns the user controls on, hence "controls" in the journal; items built by
  // item() leave them off.
  player.setSource("a.mp4", 1.5f);
  player.playStart();
  // The given text is ignored: the listener is told the current playlist item, "a.mp4".
  player.announceVideoPreparing("whatever the platform names it");
  player.announceVideoStarted();
  player.announceVideoEnded(VideoPlayerListener::PLAYBACK_END_REASON_FINISHED, 9.5f, 10.0f);
  EXPECT_EQ((Journal{"play a.mp4 controls at 1.5", "L: preparing a.mp4", "L: started a.mp4",
                     "L: ended a.mp4 reason 0 9.5/10", "close", "L: playlist ended a.mp4"}),
            take());
  EXPECT_TRUE(player.isPlayListEnded());
}

TEST_F(VideoPlayerBaseTest, EveryEndMovesOnAndARefusedPlayEndsThePlaylistThere) {
  player.setSource(std::vector<VideoPlayerPlayListItem>{item("a"), item("b"), item("c")});
  // "a" starts and "b" refuses. The base then closes and ends the playlist without trying "c",
  // though the listener still gets the full list.
  player.playAnswers = {true, false};
  player.playStart();
  player.announceVideoEnded(VideoPlayerListener::PLAYBACK_END_REASON_ERROR_SOURCE, 0.0f, 0.0f);
  EXPECT_EQ((Journal{"play a at 0", "L: ended a reason 3 0/0", "play b at 0", "close", "L: playlist ended a b c"}),
            take());
  EXPECT_EQ(1, player.index()) << "the index stays at the item that could not start";
  // With the index at 1 of 3 the list is not used up, so a playlist that broke off can be told
  // from one that ran to its end.
  EXPECT_FALSE(player.isPlayListEnded());
}

TEST_F(VideoPlayerBaseTest, LoopingStartsTheFirstItemAgainUntilPlayRefuses) {
  player.setSource(std::vector<VideoPlayerPlayListItem>{item("a"), item("b")});
  // After "b", the last item, the index wraps to 0 and "a" plays again; no close and no end of
  // playlist come between rounds.
  player.setLooping(true);
  player.playStart();
  player.announceVideoEnded(VideoPlayerListener::PLAYBACK_END_REASON_FINISHED, 1, 1);
  player.announceVideoEnded(VideoPlayerListener::PLAYBACK_END_REASON_FINISHED, 1, 1);
  EXPECT_EQ((Journal{"play a at 0", "L: ended a reason 0 1/1", "play b at 0", "L: ended b reason 0 1/1",
                     "play a at 0"}),
            take());
  // The end of "a" leads to "b", whose refusal ends the playlist despite looping. An exit by the
  // user moves on just as a normal end does.
  player.playAnswers = {false};
  player.announceVideoEnded(VideoPlayerListener::PLAYBACK_END_REASON_USER_EXITED, 1, 2);
  EXPECT_EQ((Journal{"L: ended a reason 1 1/2", "play b at 0", "close", "L: playlist ended a b"}), take());
}

TEST_F(VideoPlayerBaseTest, EmptyPlaylistPlaysAndAnnouncesNothing) {
  player.playStart();
  EXPECT_TRUE(take().empty());
  // Index 0 of an empty list already counts as past the end.
  EXPECT_TRUE(player.isPlayListEnded());
}

TEST_F(VideoPlayerBaseTest, CuePointsAreReportedOnceInListOrder) {
  float const nan = std::numeric_limits<float>::quiet_NaN();
  // At 4 nothing is due. At 12 both "ten" and "five" are, and they come in list order, not by
  // time. At 13 they are gone. At 20 the point at exactly 20 counts as reached.
  player.setCuePoints({{"ten", "", 10.0f}, {"five", "", 5.0f}, {"never", "", nan}, {"twenty", "", 20.0f}});
  player.announcePlay(4.0f);
  player.announcePlay(12.0f);
  player.announcePlay(13.0f);
  // A NaN position compares false with every cue point, so it reports none and removes none.
  player.announcePlay(nan);
  player.announcePlay(20.0f);  // exactly at a cue point
  EXPECT_EQ((Journal{"L: cues ten five", "L: cues twenty"}), take());
  EXPECT_EQ(1u, player.cuePointCount()) << "a NaN cue point is never reached";

  player.clearCuePoints();
  player.announcePlay(100.0f);
  EXPECT_TRUE(take().empty());
}

TEST_F(VideoPlayerBaseTest, ExtraButtonsRefuseATakenIdOrPosition) {
  EXPECT_TRUE(player.addExtraButton("share", "share.png", VideoPlayer::EXTRA_BUTTON_POSITION_TOP_RIGHT));
  // This call repeats the ID at a free position, and the next one uses a new ID at a taken
  // position: either clash alone is enough to refuse.
  EXPECT_FALSE(player.addExtraButton("share", "other.png", VideoPlayer::EXTRA_BUTTON_POSITION_TOP_LEFT));
  EXPECT_FALSE(player.addExtraButton("like", "like.png", VideoPlayer::EXTRA_BUTTON_POSITION_TOP_RIGHT));
  // The refused attempt must not have reserved the ID "like".
  EXPECT_TRUE(player.addExtraButton("like", "like.png", VideoPlayer::EXTRA_BUTTON_POSITION_BOTTOM_LEFT));
  EXPECT_EQ(2u, player.buttonCount());
}

// Layers belong to one item; buttons, cue points and the close images stay.
TEST_F(VideoPlayerBaseTest, SourceChangesKeepDecorationsAndLayersEndWithTheirItem) {
  player.setSource(std::vector<VideoPlayerPlayListItem>{item("a"), item("b")});
  player.addExtraButton("share", "s.png", VideoPlayer::EXTRA_BUTTON_POSITION_TOP_RIGHT);
  player.addExtraLayer("age.png", 3.0f, VideoPlayer::EXTRA_BUTTON_POSITION_BOTTOM_RIGHT, "", "", 0.0f);
  // The same layer twice is no clash, unlike buttons. Both are gone once "a" has ended.
  player.addExtraLayer("age.png", 3.0f, VideoPlayer::EXTRA_BUTTON_POSITION_BOTTOM_RIGHT, "", "", 0.0f);
  player.setCuePoints({{"c", "", 50.0f}});
  player.playStart();
  player.announceVideoEnded(VideoPlayerListener::PLAYBACK_END_REASON_FINISHED, 1, 1);
  EXPECT_EQ(1, player.index());
  EXPECT_EQ(0u, player.layerCount());

  // A layer added before setSource() must survive it, since it is meant for the item about to
  // play. The index goes back to 0, and the button and the cue point at 50 are kept too.
  player.addExtraLayer("age.png", 3.0f, VideoPlayer::EXTRA_BUTTON_POSITION_BOTTOM_RIGHT, "", "", 0.0f);
  player.setSource("c", 0.0f);
  EXPECT_EQ(0, player.index());
  EXPECT_EQ(1u, player.layerCount());
  EXPECT_EQ(1u, player.buttonCount());
  EXPECT_EQ(1u, player.cuePointCount());
}

TEST_F(VideoPlayerBaseTest, CancelAndButtonClicksOnlyNotify) {
  player.setSource("a", 0.0f);
  player.playStart();
  take();
  // Cancelling neither closes the player nor moves to the next item: the journal shows no "close"
  // and the index stays at 0.
  player.announceVideoCancelled();
  player.announceExtraButtonClicked("share");
  EXPECT_EQ((Journal{"L: cancelled", "L: button share"}), take());
  EXPECT_EQ(0, player.index());
}

// A listener may change the source while an item's start is announced from
// inside play(): the player goes on with the address it was asked to play.
TEST_F(VideoPlayerBaseTest, SourceChangedWhileAnItemStartsLeavesItsAddressIntact) {
  // Both addresses are too long for a string's inline buffer, so their text lies on the heap and
  // is freed with the old playlist. A mere reference into that list would be left dangling.
  std::string const first = "http://127.0.0.1/an-address-longer-than-inline-text/first.mp4";
  std::string const second = "http://127.0.0.1/an-address-longer-than-inline-text/second.mp4";
  struct Resourcer : VideoPlayerListener {
    pf::VideoPlayerImplBase* player = nullptr;
    std::string next;
    void onVideoPreparing(VideoPlayer&, VideoPlayerPlayListItem) override {
      // Replaces the whole list while play() for the old item is still running.
      player->setSource(std::vector<VideoPlayerPlayListItem>{item(next), item(next)});
    }
  } resourcer;
  resourcer.player = &player;
  resourcer.next = second;
  // Takes the recording listener out, so the journal holds the player's own entries alone.
  player.removeListener(&listener);
  player.addListener(&resourcer);
  player.announcesPreparing = true;
  player.setSource(item(first));
  player.playStart();
  // No play of the second address appears: setting the source does not start it.
  EXPECT_EQ((Journal{"play " + first + " at 0", "prepared " + first}), take());
}

TEST_F(VideoPlayerBaseTest, ListenerSetHoldsEachListenerOnce) {
  JournalListener other("M", journal, &facade);
  // Already added by the fixture. Adding it again and adding null must both change nothing, so one
  // announcement gives one entry.
  player.addListener(&listener);
  player.addListener(nullptr);
  player.removeListener(&other);  // never added
  player.announceVideoCancelled();
  EXPECT_EQ(Journal{"L: cancelled"}, take());

  // A listener removed by an earlier callback of the same announcement is skipped.
  // Members of one object lie in declaration order, so the remover comes first in
  // the set's pointer order.
  struct Remover : VideoPlayerListener {
    pf::VideoPlayerImplBase* player = nullptr;
    VideoPlayerListener* victim = nullptr;
    void onVideoCancelled(VideoPlayer&) override { player->removeListener(victim); }
  };
  struct Pair {
    Remover remover;
    JournalListener victim;
  } pair{Remover(), JournalListener("V", journal, &facade)};
  pair.remover.player = &player;
  pair.remover.victim = &pair.victim;
  player.removeListener(&listener);
  // Added before the remover, so insertion order would let it hear the announcement; it is the
  // set's pointer order that puts the remover first.
  player.addListener(&pair.victim);
  player.addListener(&pair.remover);
  player.announceVideoCancelled();
  EXPECT_TRUE(take().empty());
  // Being skipped was due to the removal alone: once added again, the listener is called as usual.
  player.addListener(&pair.victim);
  player.announceExtraButtonClicked("x");
  EXPECT_EQ(Journal{"V: button x"}, take());
}

// The facade owns its platform player alone here, as in the product: a listener
// that destroys the facade ends the player inside its own announcement, and
// nothing of the player may be used after it.
TEST(VideoPlayerTest, ListenerMayDestroyThePlayerInsideAnyAnnouncement) {
  struct Platform : pf::VideoPlayerPlatform {
    Journal journal;
    // Does not own the player: the returned pointer does. It is valid until the facade is
    // destroyed, and the next facade sets it anew.
    ScriptedPlayer* last = nullptr;
    bool isSupported() const override { return true; }
    lang::Ptr<pf::VideoPlayerImplBase> createVideoPlayer(VideoPlayer* owner, bool) override {
      last = new ScriptedPlayer(owner, journal);
      return last;
    }
  } platform;
  // Hears every announcement; the one named `when` destroys the player.
  struct Destroyer : VideoPlayerListener {
    // Points at the test's own pointer, which both destroyers share. Setting that to null after
    // the delete tells the other one, and the test, that the player is gone.
    VideoPlayer** player = nullptr;
    Journal* heard = nullptr;
    std::string when;
    void hear(std::string const& what) {
      heard->push_back(what);
      // The null test keeps a second destroyer from deleting again, should it still be called.
      if (what != when || !*player) return;
      delete *player;
      *player = nullptr;
    }
    void onVideoPreparing(VideoPlayer&, VideoPlayerPlayListItem item) override { hear("preparing " + item.getUrl()); }
    void onVideoCancelled(VideoPlayer&) override { hear("cancelled"); }
    void onVideoEnded(VideoPlayer&, VideoPlayerPlayListItem item, PlaybackEndReason, float, float) override {
      hear("ended " + item.getUrl());
    }
    void onVideoPlaylistEnded(VideoPlayer&, std::vector<VideoPlayerPlayListItem>) override { hear("playlist ended"); }
    void onCuePointReached(VideoPlayer&, std::vector<CuePoint>) override { hear("cues"); }
  };
  struct Case {
    std::function<void(ScriptedPlayer&)> announce;
    std::string when;
    Journal heard;   // by both listeners, the destroying one among them
    Journal played;  // what the platform player was asked
  };
  // Ends the current item, which makes the base start the next one by itself; two of the cases use
  // it.
  auto const end = [](ScriptedPlayer& p) {
    p.announceVideoEnded(VideoPlayerListener::PLAYBACK_END_REASON_FINISHED, 1.0f, 1.0f);
  };
  std::vector<Case> const cases = {
      {end, "ended a.mp4", {"ended a.mp4"}, {"play a.mp4 at 0"}},
      {[](ScriptedPlayer& p) { p.announceVideoCancelled(); }, "cancelled", {"cancelled"}, {"play a.mp4 at 0"}},
      {[](ScriptedPlayer& p) { p.announcePlay(5.0f); }, "cues", {"cues"}, {"play a.mp4 at 0"}},
      // The next item's start is announced from inside play().
      {end,
       "preparing b.mp4",
       {"ended a.mp4", "ended a.mp4", "preparing b.mp4"},
       {"play a.mp4 at 0", "play b.mp4 at 0"}},
  };
  // Installed before the first facade is built, because the facade asks the platform for its
  // player.
  pf::installVideoPlayerPlatform(&platform);
  for (Case const& c : cases) {
    SCOPED_TRACE(c.when);
    VideoPlayer* player = new VideoPlayer(false);
    Journal heard;
    Destroyer first;
    Destroyer second;
    // Both listeners are alike, so it does not matter which the set calls first: the first one
    // called destroys the player, and the other must hear nothing more.
    first.player = second.player = &player;
    first.heard = second.heard = &heard;
    first.when = second.when = c.when;
    player->setSource(std::vector<VideoPlayerPlayListItem>{item("a.mp4"), item("b.mp4")});
    player->setCuePoints({{"c", "", 1.0f}});
    // Starts "a.mp4" before the listeners are added and before announcesPreparing is set, so each
    // case begins with one "play" entry and nothing heard.
    player->play();
    platform.last->announcesPreparing = true;
    player->addListener(&first);
    player->addListener(&second);
    // The scripted player is destroyed inside this call, so platform.last dangles afterwards and
    // must not be used until the next round. In the last case both listeners hear "ended a.mp4",
    // play() announces "b.mp4", and the first to hear that deletes the facade.
    c.announce(*platform.last);
    EXPECT_EQ(nullptr, player);
    EXPECT_EQ(c.heard, heard) << "nobody hears of the player after it is gone";
    EXPECT_EQ(c.played, platform.journal);
    platform.journal.clear();
  }
  // The platform object is local to this test, so it is withdrawn before it goes out of scope.
  pf::installVideoPlayerPlatform(nullptr);
}

TEST(VideoPlayerTest, PlatformPlayerIsInert) {
  EXPECT_FALSE(VideoPlayer::isSupported());
  VideoPlayer player(false);
  Journal journal;
  JournalListener listener("L", journal, &player);
  player.addListener(&listener);
  player.setCloseButtonImagePaths("close.png", "close_press.png");
  player.setSource("http://127.0.0.1/video.mp4", 0.0f);
  player.addExtraButton("share", "share.png", VideoPlayer::EXTRA_BUTTON_POSITION_TOP_RIGHT);
  player.clearCuePoints();
  player.setCuePoints({{"c", "", 0.0f}});

  // Started after the setup calls, so that the single record expected below stems from the
  // playback calls.
  testsupport::LogCapture log;
  player.play();
  player.show();
  player.pause();
  // pause() has no effect on this player, so it does not report itself as paused.
  EXPECT_FALSE(player.isPaused());
  player.resume();
  player.hide();
  player.close();
  player.removeListener(&listener);
  EXPECT_TRUE(journal.empty());
  auto const records = log.records();
  // play() reaches the shared playlist code, which logs the list's size; the record's text is the
  // one sign that it got there, as the listener hears nothing.
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ("VideoPlayer", records[0].tag);
  EXPECT_EQ(4, records[0].priority);
  EXPECT_EQ("VideoPlayerImplBase::playTheNextPlayListItemIfAvailable() playlist size:1 ", records[0].message);
}

}  // namespace
