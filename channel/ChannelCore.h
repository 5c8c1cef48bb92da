#pragma once

// SDK-internal: games do not include this header.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "channel/ChannelViewListener.h"
#include "channel/VideoInfo.h"
#include "lang/Event.h"
#include "lang/Object.h"
#include "lang/Ptr.h"
#include "vnt/Channel.h"
#include "vnt/Social.h"

namespace game {
class Resources;
}

namespace vnt {
class Configuration;
class Identity;
class SocialSharingView;
}  // namespace vnt

namespace channel {

class ChannelAnalyticsLogger;
class ChannelConfig;
class ChannelDeepLinkHandler;
class ChannelListener;
class ChannelModel;
class ChannelRequests;
class ChannelTarvixAudioEngine;
class ChannelView;

// Consecutive failed new-content checks, shared by every core. Host's thread.
extern int numOfFailedRequests;

// The controller of the video channel: owns the settings, the model, the deep
// link parser, the request maker and the channel screen while one exists; opens,
// shows and closes the screen; keeps the new-content count; plays single videos;
// turns the screen's playback and page reports into analytics and reports.
//
// Host's thread only. The server configuration is fetched once (again after a
// failure) on a worker of the kit's RELEASED policy: destroying the core never
// waits for it and no result arrives afterwards. The core keeps itself alive
// across every call that reaches its listener, so the owner may let it go inside
// one (after detachListener()).
class ChannelCore : public lang::Object, public ChannelViewListener {
 public:
  enum Status { NOT_OPENED = 0, VIEW_LOADING = 1, VIEW_LOADED = 2, VIEW_SHOWN = 3, VIEW_CLOSING = 4, VIEW_CLOSED = 5 };
  // UPDATE_WHEN_DUE respects the check interval; any other value skips it.
  enum UpdateOption { UPDATE_WHEN_DUE = 0, UPDATE_NOW = 1 };

  // Fired one frame after a screen reported its end; a closing core drops its
  // screen then.
  static lang::event::Event<void()> EVENT_CLOSING;

  // Throws vnt::Exception "ChannelCore: Identity is null." for a null identity.
  // `listener` and `audioEngine` may be null; the last argument is unused.
  ChannelCore(ChannelListener* listener, vnt::Channel::AudioEngine* audioEngine, vnt::Identity* identity,
              std::string const& unused);
  // The same with a sound engine of its own over the game engine's resources.
  ChannelCore(ChannelListener* listener, game::Resources* resources, vnt::Identity* identity,
              std::string const& unused);
  ~ChannelCore() override;
  ChannelCore(ChannelCore const&) = delete;
  ChannelCore& operator=(ChannelCore const&) = delete;

  // A width or height of 0 opens with the display size.
  void openChannelView(std::string const& locale, int width, int height, std::string const& opening,
                       std::string const& entryPoint, bool nativeVideoPlayer, std::string const& clientId,
                       std::string const& channelId, std::string const& videoId, std::string const& groupId);
  void openChannelView(std::string const& locale, std::string const& opening, std::string const& entryPoint,
                       bool nativeVideoPlayer, std::string const& clientId, std::string const& channelId,
                       std::string const& videoId, std::string const& groupId);
  void loadFromUrl(std::string const& url, int width, int height, std::string const& locale,
                   std::string const& opening, std::string const& entryPoint, bool nativeVideoPlayer,
                   std::string const& clientId, std::string const& backButton);
  // True when a loading screen was cancelled (the listener heard it).
  bool cancelChannelViewLoading();
  bool isChannelViewOpened() const;
  void navigateBackChannelView();
  void activate(bool active);

  // True when a new-content request was started.
  bool updateNewContent(UpdateOption option);
  int numOfNewContent() const;
  // Stores the count (with `stampCheckTime`, the check time becomes now) and
  // tells the listener.
  void updateNewVideos(int count, bool stampCheckTime);
  // The default group's content reply, stored with the time now.
  void updateVideosContent(std::string const& json);

  // Stores the model through the listener, then forgets the listener: nothing
  // reaches it any more.
  void detachListener();

  Status status() const { return m_status; }

  // The sharing dialog's callbacks.
  void onSharingStart();
  void onSharingComplete(std::vector<vnt::Social::SharingResponse> const& responses);

  // ChannelViewListener
  void onChannelViewLoaded(bool loaded) override;
  void onChannelViewHidden() override;
  void onChannelViewClosed() override;
  void onChannelViewDataUpdated(util::JSON const& data) override;
  void onVideoStarted(std::string const& videoId, std::string const& title,
                      std::string const& trackingQuery) override;
  void onVideoEnded(std::string const& videoId, std::string const& title, bool error, float secondsPlayed,
                    float secondsTotal, bool firstToday) override;
  void onQuartileCuePointReached(std::string const& videoId, std::string const& quartileName) override;
  void onAllVideosWatched() override;
  void onAllEpisodesWatched() override;
  void onLogEvent(std::string const& name, std::map<std::string, std::string> const& params) override;
  void onSharing(VideoInfo const& video) override;

 private:
  struct Work;
  struct Opening {
    std::string locale;
    int width;
    int height;
    std::string opening;
    std::string entryPoint;
    bool nativeVideoPlayer;
    std::string clientId;
  };

  void initialize(ChannelListener* listener, vnt::Channel::AudioEngine* audioEngine, vnt::Identity* identity);
  void fetchServicesConfiguration(Opening const& opening);
  void onConfigurationFetched(bool loaded, Opening const& opening);
  void onConfigurationLoaded(Opening const& opening);
  void updateConfiguration();
  void loadChannelView(Opening const& opening);
  void redirectToWebSite(std::string const& url);
  void setStatus(Status status);
  void onClosing();
  void saveChannelData();
  void requestVideosContent();
  void clearOpening();

  void loadSingleVideo(int width, int height);
  void handledWithVideoId(std::string const& url, int width, int height);
  void updateSingleVideoContent(std::string const& json);
  void handledWithChannelId(std::string const& url, int width, int height);
  void playVideo(VideoInfo const& video, int width, int height);
  void logQuartile(std::string const& videoId, std::string const& quartile);
  void releaseSharingView();

  // Listener calls; each keeps the core alive until it returns.
  void notifyLoadingFailed();
  void notifyShown();
  void notifyCancelled();

  Status m_status = NOT_OPENED;
  Work* m_work = nullptr;  // released, never deleted, by the destructor
  std::shared_ptr<ChannelConfig> m_channelConfig;
  vnt::Identity* m_identity = nullptr;
  vnt::Social::SharingRequest m_sharingRequest;
  bool m_active = true;
  bool m_updatingNewContent = false;
  bool m_nativeVideoPlayer = false;
  bool m_configurationLoaded = false;
  bool m_showBackButton = false;
  lang::Ptr<ChannelModel> m_model;
  lang::Ptr<ChannelDeepLinkHandler> m_deepLinkHandler;
  lang::Ptr<ChannelView> m_view;
  lang::Ptr<ChannelRequests> m_requests;
  lang::Ptr<ChannelAnalyticsLogger> m_analyticsLogger;
  lang::Ptr<ChannelTarvixAudioEngine> m_ownAudioEngine;
  std::vector<lang::Ptr<lang::event::Link>> m_eventLinks;
  std::unique_ptr<vnt::SocialSharingView> m_sharingView;
  ChannelListener* m_listener = nullptr;
  vnt::Channel::AudioEngine* m_audioEngine = nullptr;
  std::string m_channelId;
  std::string m_videoId;
  std::string m_groupId;
  std::string m_pendingVideoUrl;
  // The video whose start was last reported, and whether it had been watched
  // before that start.
  std::string m_startedVideoId;
  bool m_startedWatchedBefore = false;
};

}  // namespace channel
