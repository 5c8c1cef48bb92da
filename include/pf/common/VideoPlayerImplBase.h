#pragma once

// SDK-internal: games do not include this header.

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "lang/Object.h"
#include "pf/VideoPlayer.h"

namespace pf {

// The portable part of every platform video player: the playlist and the position
// in it, looping, listeners, close-button images, extra buttons and layers, and cue
// points. A platform player derives from it, plays and shows the videos, and calls
// the announce operations when things happen on screen (on the player's thread);
// the base turns them into listener callbacks and moves on to the next item when
// one ends.
class VideoPlayerImplBase : public lang::Object {
 public:
  struct ExtraButtonInfo {
    std::string id;
    std::string imagePath;
    VideoPlayer::ExtraButtonPosition position;
  };
  struct ExtraLayerInfo {
    std::string imagePath;
    std::string firstText;
    std::string secondText;
    VideoPlayer::ExtraButtonPosition position;
    float firstNumber;
    float secondNumber;
  };

  // `owner` is handed to every listener callback.
  explicit VideoPlayerImplBase(VideoPlayer* owner);
  ~VideoPlayerImplBase() override;

  // What the platform player does. play() answers whether playback started; a
  // false answer ends the playlist there.
  virtual bool play(std::string const& url, bool userControlEnabled, float startPositionSeconds) = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void close() = 0;
  virtual void pause() = 0;
  virtual void resume() = 0;
  virtual bool isPaused() const;

  // Rewinds and plays the first item.
  virtual void playStart();
  // False, adding nothing, when a button has that id or that position already.
  virtual bool addExtraButton(std::string const& id, std::string const& imagePath,
                              VideoPlayer::ExtraButtonPosition position);
  virtual void addExtraLayer(std::string const& imagePath, float firstNumber, VideoPlayer::ExtraButtonPosition position,
                             std::string const& firstText, std::string const& secondText, float secondNumber);
  virtual void setCuePoints(std::vector<VideoPlayerListener::CuePoint> const& cuePoints);
  virtual void clearCuePoints();

  // Announcements of the platform player. The ones that carry an item hand the
  // current one (an empty item when the position is outside the playlist).
  virtual void announceVideoPreparing(std::string const& playedVideo);
  virtual void announceVideoStarted();
  // The current playback position: reports the cue points reached, once each.
  virtual void announcePlay(float seconds);
  // Moves on: the next item plays (with looping, the first after the last), or the
  // playlist ends.
  virtual void announceVideoEnded(VideoPlayerListener::PlaybackEndReason endReason, float secondsPlayed,
                                  float secondsTotal);
  // Closes the player, then tells the listeners. Made by the base only.
  virtual void announceVideoPlaylistEnded();
  virtual void announceVideoCancelled();
  virtual void announceExtraButtonClicked(std::string const& buttonId);

  virtual void setLooping(bool looping);
  virtual void addListener(VideoPlayerListener* listener);
  virtual void removeListener(VideoPlayerListener* listener);
  // Hooks for platform players.
  virtual void setFullscreen();
  virtual void setSize(int x, int y, int width, int height);
  virtual void setSource(std::string const& url, float startPositionSeconds);
  virtual void setSource(VideoPlayerPlayListItem const& item);
  virtual void setSource(std::vector<VideoPlayerPlayListItem> const& playList);
  virtual bool isPlayListEnded();
  virtual bool playTheNextPlayListItemIfAvailable();

  void setCloseButtonImagePaths(std::string const& imagePath, std::string const& pressedImagePath);

 protected:
  VideoPlayerPlayListItem currentItem() const;
  // Calls `notify` on each listener in set order; a listener removed by an earlier
  // callback is skipped, one added during the walk waits for the next announcement.
  // False when a callback destroyed this player: the walk stopped there, and the
  // caller must not touch its members.
  template <class F>
  bool forEachListener(F const& notify);
  // False once this player is destroyed. A platform player takes it before an
  // announcement it makes itself (such as announceVideoPreparing from play) and
  // stops when it turns false.
  std::shared_ptr<bool> lifeToken() const { return m_alive; }

  VideoPlayer* owner;                            // not owned
  std::set<VideoPlayerListener*> listeners;      // not owned
  std::vector<VideoPlayerPlayListItem> playList;
  int currentIndex;
  bool looping;
  std::string closeButtonImagePath;
  std::string closeButtonPressedImagePath;
  std::vector<ExtraButtonInfo> extraButtons;
  std::vector<ExtraLayerInfo> extraLayers;       // for the current item only
  std::vector<VideoPlayerListener::CuePoint> cuePoints;  // not yet reached

 private:
  // Cleared by the destructor: a listener may destroy the facade, and with it this
  // player, from inside its callback.
  std::shared_ptr<bool> m_alive;
};

template <class F>
bool VideoPlayerImplBase::forEachListener(F const& notify) {
  std::shared_ptr<bool> const alive = m_alive;
  std::set<VideoPlayerListener*> const snapshot = listeners;
  for (VideoPlayerListener* listener : snapshot) {
    if (listeners.count(listener)) notify(*listener);
    if (!*alive) return false;
  }
  return true;
}

}  // namespace pf
