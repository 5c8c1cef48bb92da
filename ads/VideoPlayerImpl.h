#pragma once

// SDK-internal: games do not include this header.

#include <functional>
#include <map>
#include <string>

#include "ads/VideoPlayer.h"

namespace vnt {
namespace ads {

// What a platform layer supplies behind vnt::ads::VideoPlayer. The platform
// defines `create`; its implementation reports to the owner's listener through
// posted calls that check the implementation is still alive when they run.
class VideoPlayer::Impl : public lang::Object {
 public:
  // A new implementation for `owner`, which holds it and outlives it.
  static Impl* create(VideoPlayer& owner);

  virtual void setListener(Listener* listener) = 0;
  virtual void load(std::string const& url) = 0;
  virtual void loadEndCard(std::string const& html, std::string const& richMediaStandard) = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void setUIMode(UIMode mode, std::string const& json) = 0;
  // Any thread; changes no state.
  virtual std::multimap<std::string, std::string> parseVast(std::string const& vast) const = 0;
};

namespace detail {
// Test seam: while set, new VideoPlayers take their implementation from `factory`
// instead of the platform's. Host's thread.
void setVideoPlayerImplFactory(std::function<VideoPlayer::Impl*(VideoPlayer&)> const& factory);
}  // namespace detail

}  // namespace ads
}  // namespace vnt
