#pragma once

// SDK-internal: games do not include this header.

#include <map>
#include <string>

#include "lang/Object.h"
#include "lang/Ptr.h"

namespace vnt {
namespace ads {

// The player of video ads and their end cards. It forwards every operation to the
// platform's VideoPlayer::Impl (ads/VideoPlayerImpl.h). Host's thread only, but
// parseVast, which any thread may call; listener calls arrive inside
// vnt::Application::update and never after the player is gone.
class VideoPlayer : public lang::Object {
 public:
  // Not owned by the player; must outlive it or be replaced first.
  class Listener {
   public:
    // Playback ended; `percent` (0 to 100) is the share of the video that was shown.
    virtual void onVideoEnded(VideoPlayer& player, bool failed, float percent) = 0;
    virtual void onVideoTrackEvent(VideoPlayer& player, std::string const& event) = 0;
    virtual void onCustomControlClicked(VideoPlayer& player, std::string const& control, float percent) = 0;
    virtual void onEndCardReady(VideoPlayer& player, bool success) = 0;
    virtual void onEndCardClick(VideoPlayer& player, std::string const& url) = 0;
    virtual void onEndCardTrackEvent(VideoPlayer& player, std::string const& kind, std::string const& id) = 0;

   protected:
    ~Listener() = default;
  };

  // The controls a player shows; video ads use UI_ADS.
  enum UIMode { UI_NONE = 0, UI_DEFAULT = 1, UI_ADS = 2 };

  class Impl;

  VideoPlayer();
  ~VideoPlayer() override;
  VideoPlayer(VideoPlayer const&) = delete;
  VideoPlayer& operator=(VideoPlayer const&) = delete;

  // Null clears the listener.
  void setListener(Listener* listener);
  // A local file path or a URL.
  void load(std::string const& url);
  void loadEndCard(std::string const& html, std::string const& richMediaStandard);
  void show();
  void hide();
  // The ad's UI properties as JSON text ("rewardable", "animation").
  void setUIMode(UIMode mode, std::string const& json);
  // The elements of a VAST document, in document order, by element name.
  std::multimap<std::string, std::string> parseVast(std::string const& vast) const;

 private:
  lang::Ptr<Impl> m_impl;
};

}  // namespace ads
}  // namespace vnt
