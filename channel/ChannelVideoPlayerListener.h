#pragma once

// SDK-internal: games do not include this header.

#include "pf/VideoPlayer.h"

namespace channel {

// What the channel's video player reports to the channel screen.
class ChannelVideoPlayerListener {
 public:
  virtual ~ChannelVideoPlayerListener() = default;

  virtual void onVideoStarted() = 0;
  virtual void onVideoCancelled() = 0;
  virtual void onVideoEnded(pf::VideoPlayerListener::PlaybackEndReason reason, float secondsPlayed,
                            float secondsTotal) = 0;
  virtual void onVideoPlaylistEnded() = 0;
  // The player's "share" button.
  virtual void onShareButtonClicked() = 0;
  // The last of the cue points one position report passed.
  virtual void onCuePointReached(pf::VideoPlayerListener::CuePoint const& cuePoint) = 0;
};

}  // namespace channel
