#pragma once

// SDK-internal: games do not include this header.

#include <map>
#include <string>

#include "channel/VideoInfo.h"

namespace util {
class JSON;
}

namespace channel {

// What the channel screen reports to its owner, on the host's thread. The owner
// may release the screen inside any of these calls.
class ChannelViewListener {
 public:
  virtual ~ChannelViewListener() = default;

  // True once the page reported ready and was initialised; false when loading
  // failed or timed out.
  virtual void onChannelViewLoaded(bool loaded) = 0;
  // The page asked for the credits; the screen hid the page.
  virtual void onChannelViewHidden() = 0;
  virtual void onChannelViewClosed() = 0;
  // The page's data, as it sent it.
  virtual void onChannelViewDataUpdated(util::JSON const& data) = 0;
  // First start of a playback.
  virtual void onVideoStarted(std::string const& videoId, std::string const& title,
                              std::string const& trackingQuery) = 0;
  // After the video was recorded as watched; `firstToday`: no video was watched
  // earlier on this local day.
  virtual void onVideoEnded(std::string const& videoId, std::string const& title, bool error, float secondsPlayed,
                            float secondsTotal, bool firstToday) = 0;
  // `quartileName`: "Q25", "Q50" or "Q75".
  virtual void onQuartileCuePointReached(std::string const& videoId, std::string const& quartileName) = 0;
  virtual void onAllVideosWatched() = 0;
  virtual void onAllEpisodesWatched() = 0;
  // An analytics event of the page; `name` is not empty.
  virtual void onLogEvent(std::string const& name, std::map<std::string, std::string> const& params) = 0;
  // Share request of the page (its record, possibly empty) or of the player's
  // share button (the current video).
  virtual void onSharing(VideoInfo const& video) = 0;
};

}  // namespace channel
