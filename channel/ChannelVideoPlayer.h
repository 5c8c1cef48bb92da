#pragma once

// SDK-internal: games do not include this header.

#include <string>
#include <vector>

#include "channel/CuePointInfo.h"
#include "lang/Object.h"
#include "lang/Ptr.h"
#include "pf/VideoPlayer.h"

namespace channel {

class ChannelVideoPlayerListener;

// The channel's video player: owns the platform player, gives it the close
// images of the channel's image folder and the channel's cue points, and reduces
// its callbacks to the events of ChannelVideoPlayerListener (none: dropped). Only
// the button "share" produces an event; of the cue points one position report
// passes, only the last is reported.
//
// Host's thread (callbacks as the platform player announces them); no lock.
class ChannelVideoPlayer : public lang::Object, public pf::VideoPlayerListener {
 public:
  // `imageFolder` is stored unchanged: the file names appended to it begin with
  // "/". `listener` is not owned; it may be null and must outlive this object.
  ChannelVideoPlayer(std::string const& imageFolder, ChannelVideoPlayerListener* listener, bool playerFlag);
  // Stops listening, then destroys the platform player.
  ~ChannelVideoPlayer() override;

  virtual void setSource(std::string const& url, float startSeconds);
  // A refused id or position is not reported.
  virtual void addExtraButton(std::string const& buttonId, std::string const& imagePath,
                              pf::VideoPlayer::ExtraButtonPosition position);
  // `imageName` begins with "/"; it is appended to the image folder.
  virtual void addExtraLayer(std::string const& imageName, float value, pf::VideoPlayer::ExtraButtonPosition position);
  virtual void play();
  virtual void show();
  virtual void hide();
  virtual void pause();
  virtual void resume();
  virtual void close();
  virtual bool isPaused();
  virtual void setCuePoints(std::vector<CuePointInfo> const& cuePoints);
  virtual void clearCuePoints();

  void onVideoStarted(pf::VideoPlayer& player, pf::VideoPlayerPlayListItem item) override;
  void onVideoCancelled(pf::VideoPlayer& player) override;
  void onVideoEnded(pf::VideoPlayer& player, pf::VideoPlayerPlayListItem item, PlaybackEndReason reason,
                    float secondsPlayed, float secondsTotal) override;
  void onVideoPlaylistEnded(pf::VideoPlayer& player, std::vector<pf::VideoPlayerPlayListItem> items) override;
  void onExtraButtonClicked(pf::VideoPlayer& player, std::string const& buttonId) override;
  void onCuePointReached(pf::VideoPlayer& player, std::vector<CuePoint> cuePoints) override;

 private:
  lang::Ptr<pf::VideoPlayer> m_player;
  std::string const m_imageFolder;
  ChannelVideoPlayerListener* const m_listener;
};

}  // namespace channel
