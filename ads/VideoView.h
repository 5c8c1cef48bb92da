#pragma once

// SDK-internal: games do not include this header.

#include <map>
#include <string>

#include "ads/SerialTasks.h"
#include "ads/VideoPlayer.h"
#include "ads/View.h"
#include "core/ServiceWorkers.h"
#include "lang/Event.h"
#include "lang/Ptr.h"

namespace vnt {

class ContentCache;

namespace ads {

// Full-screen video ads: a video file by URL, or a VAST document naming it through
// a chain of at most 10 documents. Worker policy: JOINED. VAST chains are resolved
// on the view's own serial worker, each fetch bounded; the destructor stops it,
// aborting a fetch under way, and a result not yet delivered never arrives.
// Videos are downloaded through the shared content cache unless the ad streams
// them; an end card, when the ad has a landing page, must be ready too. Fires the
// ad's tracking URLs for the player's events.
class VideoView : public View, public VideoPlayer::Listener {
 public:
  // Event name to tracking URL, in the order they came.
  typedef std::multimap<std::string, std::string> TrackingEvents;

  VideoView(ViewListener* listener, lang::Ptr<ContentCache> const& contentCache);
  ~VideoView() override;

  // "type" "ad", "adType" "interstitial", "contentType" "video" or "vast".
  static bool canHandle(Properties const& properties);

  // Bounds of each wrapper fetch: no byte for `stallMs`, or longer than `totalMs`
  // (30 s and 60 s unless a test sets them).
  static void setFetchLimitsForTesting(int stallMs, int totalMs);

  void load(Properties const& properties) override;
  bool show() override;
  // Accepted only while a click on the video's link is handled: a playing video
  // ad cannot be taken off screen by the game.
  bool hide() override;
  bool isVisible() const override { return m_visible; }
  void reset() override;
  bool isLoading() const override { return m_loading; }

  void onVideoEnded(VideoPlayer& player, bool failed, float percent) override;
  void onVideoTrackEvent(VideoPlayer& player, std::string const& event) override;
  void onCustomControlClicked(VideoPlayer& player, std::string const& control, float percent) override;
  void onEndCardReady(VideoPlayer& player, bool success) override;
  void onEndCardClick(VideoPlayer& player, std::string const& url) override;
  void onEndCardTrackEvent(VideoPlayer& player, std::string const& kind, std::string const& id) override;

 private:
  // What a VAST resolution found; `cacheable` is -1 when the chain said nothing
  // about delivery.
  struct VastResult {
    Properties properties;
    TrackingEvents tracking;
    std::string videoUrl;
    std::string clickUrl;
    int cacheable = -1;
  };

  static VastResult processVast(lang::Ptr<VideoPlayer> const& player, Properties const& properties,
                                std::string const& content);
  void onVastResult(VastResult const& result);
  void loadVideo(Properties const& properties, std::string const& extension);
  void checkReady(bool failed);
  void fireTracking(std::string const& event);
  void onDownloadFinished(std::string const& url, bool success);

  bool m_videoReady = false;
  bool m_endCardReady = false;
  bool m_visible = false;
  bool m_loading = false;
  bool m_cacheable = true;
  bool m_vast = false;
  bool m_hideAllowed = false;
  int m_displayCount = 0;
  int m_displayLimit = 0;
  TrackingEvents m_trackingEvents;
  std::string m_videoUrl;
  std::string m_clickUrl;
  std::string m_landingPage;
  lang::Ptr<VideoPlayer> m_player;
  lang::Ptr<ContentCache> const m_contentCache;
  lang::Ptr<lang::event::Link> m_cacheLink;
  ServiceWorkers m_workers;
  SerialTasks m_tasks;
};

}  // namespace ads
}  // namespace vnt
