#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "lang/Object.h"
#include "lang/Ptr.h"

namespace pf {

class VideoPlayer;
class VideoPlayerImplBase;

// One video of a playlist.
class VideoPlayerPlayListItem {
 public:
  enum InterfaceType : int32_t {
    INTERFACE_TYPE_DEFAULT = 0,
    INTERFACE_TYPE_USER_CONTROLS = 2,  // the player shows its controls
  };

  std::string const& getUrl() const { return url; }
  void setUrl(std::string value) { url = std::move(value); }
  void setInterfaceType(InterfaceType type) { interfaceType = type; }
  bool isUserControlEnabled() const { return interfaceType == INTERFACE_TYPE_USER_CONTROLS; }
  float getStartPositionSeconds() const { return startPositionSeconds; }
  void setStartPositionSeconds(float seconds) { startPositionSeconds = seconds; }

  std::string url;
  InterfaceType interfaceType = INTERFACE_TYPE_DEFAULT;
  float startPositionSeconds = 0.0f;
};

// Receives what the player does; override only what you need. The player neither
// owns nor deletes a listener. Items and lists come as copies, one per listener.
class VideoPlayerListener {
 public:
  struct CuePoint {
    std::string name;
    std::string type;
    float secondsFromBeginning = 0.0f;  // reached at this playback position
  };

  // Why an item's playback ended.
  enum PlaybackEndReason : int32_t {
    PLAYBACK_END_REASON_FINISHED = 0,  // watched to the end
    PLAYBACK_END_REASON_USER_EXITED = 1,
    PLAYBACK_END_REASON_USER_SKIPPED = 2,
    PLAYBACK_END_REASON_ERROR_SOURCE = 3,  // the video could not be opened
    PLAYBACK_END_REASON_ERROR_NETWORK = 4,
    PLAYBACK_END_REASON_ERROR_DECODE = 5,
    PLAYBACK_END_REASON_ERROR_UNKNOWN = 6,
  };

  virtual void onVideoPreparing(VideoPlayer&, VideoPlayerPlayListItem) {}
  virtual void onVideoStarted(VideoPlayer&, VideoPlayerPlayListItem) {}
  virtual void onVideoCancelled(VideoPlayer&) {}
  virtual void onVideoEnded(VideoPlayer&, VideoPlayerPlayListItem, PlaybackEndReason, float /*secondsPlayed*/,
                            float /*secondsTotal*/) {}
  virtual void onVideoPlaylistEnded(VideoPlayer&, std::vector<VideoPlayerPlayListItem>) {}
  virtual void onExtraButtonClicked(VideoPlayer&, std::string const& /*buttonId*/) {}
  // Every cue point passed since the previous position report, in list order.
  virtual void onCuePointReached(VideoPlayer&, std::vector<CuePoint>) {}

 protected:
  ~VideoPlayerListener() = default;
};

// Plays a playlist of videos over the game's view. On a Linux desktop (a display
// and the desktop module) GStreamer plays them in a window with a close button;
// headless the player plays and shows nothing and announces nothing
// (isSupported() is false). The playlist, cue-point and button bookkeeping behind it is the one every
// platform player uses (pf/common/VideoPlayerImplBase.h). The platform player is
// made by the installed video player platform (pf/PlatformSeam.h).
//
// Threads: one thread (the host's); listener callbacks run inside the platform
// player's announcements on that thread.
class VideoPlayer : public lang::Object {
 public:
  // A place on the player's screen.
  enum ExtraButtonPosition : int32_t {
    EXTRA_BUTTON_POSITION_TOP_LEFT = 0,
    EXTRA_BUTTON_POSITION_TOP_RIGHT = 1,
    EXTRA_BUTTON_POSITION_BOTTOM_LEFT = 2,
    EXTRA_BUTTON_POSITION_BOTTOM_RIGHT = 3,
  };

  // `flag` goes to the platform player; this platform ignores it.
  explicit VideoPlayer(bool flag);
  // No callback and no close().
  ~VideoPlayer() override;

  static bool isSupported();

  // Null is ignored; a listener is held once.
  void addListener(VideoPlayerListener* listener);
  void removeListener(VideoPlayerListener* listener);

  // Each replaces the playlist and rewinds it; the url form makes an item with user
  // controls. None touches cue points, buttons or layers, nor stops a playback.
  void setSource(std::string const& url, float startPositionSeconds);
  void setSource(VideoPlayerPlayListItem const& item);
  void setSource(std::vector<VideoPlayerPlayListItem> const& playList);
  // Start again at the first item after the last one.
  void setLooping(bool looping);

  void show();
  void hide();
  // Starts at the first item.
  void play();
  void pause();
  void resume();
  void close();
  bool isPaused() const;

  void setCloseButtonImagePaths(std::string const& imagePath, std::string const& pressedImagePath);
  // A button whose id or position is taken already is not added.
  void addExtraButton(std::string const& id, std::string const& imagePath, ExtraButtonPosition position);
  // Shown over the current item only.
  void addExtraLayer(std::string const& imagePath, float firstNumber, ExtraButtonPosition position,
                     std::string const& firstText, std::string const& secondText, float secondNumber);
  // Each cue point is reported once, at the first position report at or past it.
  void setCuePoints(std::vector<VideoPlayerListener::CuePoint> const& cuePoints);
  void clearCuePoints();

 private:
  lang::Ptr<VideoPlayerImplBase> m_impl;
};

}  // namespace pf
