#pragma once

// SDK-internal: games do not include this header.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "channel/ChannelAdsManagerListener.h"
#include "channel/ChannelVideoPlayerListener.h"
#include "channel/ChannelViewListener.h"
#include "channel/ChannelWebViewListener.h"
#include "channel/VideoInfo.h"
#include "lang/Event.h"
#include "lang/Object.h"
#include "lang/Ptr.h"
#include "vnt/Channel.h"

namespace vnt {
class Identity;
}

namespace channel {

class ChannelAdsManager;
class ChannelConfig;
class ChannelModel;
class ChannelRequests;
class ChannelVideoPlayer;
class ChannelWebView;

// The channel screen: one status machine over the channel page (ChannelWebView),
// the native video player (ChannelVideoPlayer) and the channel's ads
// (ChannelAdsManager), which it owns. It loads the page from the front address
// within the configured timeout, answers the page's calls, plays videos with a
// pre-roll when one is due, reports quartiles, shows mid-rolls at cue points and
// resumes after them, and reports to its owner through ChannelViewListener.
//
// Host's thread only; no lock, no thread, no timer of its own: the loading
// timeout and the page's close request run through the deferred-call queue.
//
// The owner must hold the screen in a lang::Ptr. It may release it inside any
// listener call: the screen then returns at once, touching nothing the owner
// gave it (configuration, model, requests, identity, audio engine, listener),
// and is freed on a later pass of the deferred-call queue, without releasing its
// sounds.
class ChannelView : public lang::Object,
                    public ChannelAdsManagerListener,
                    public ChannelVideoPlayerListener,
                    public ChannelWebViewListener {
 public:
  enum Status : int32_t {
    INIT = 0,
    LOADING_VIEW = 1,  // waiting for the front address, the page load and the page's ready call
    VIEW_READY = 2,    // transient: the page is initialised, then CHANNEL_VIEW
    CHANNEL_VIEW = 3,
    ADS_VIEW = 4,      // a pre-roll is up before a video
    VIDEO_VIEW = 5,    // the player is up (also during a mid-roll)
    FAILED = 6,        // loading the page failed
    CREDITS_VIEW = 7,  // the page is hidden while the owner shows the credits
    VIEW_CLOSED = 8,
  };
  typedef std::map<std::string, std::string> Params;

  // Class-wide: every live screen hears them. EVENT_CLOSE closes every screen;
  // the other two carry the serial number of the screen they are meant for.
  static lang::event::Event<void()> EVENT_CLOSE;
  static lang::event::Event<void(std::string const&, uint64_t)> EVENT_CHANNEL_FRONT_URL_READY;
  static lang::event::Event<void(uint64_t)> EVENT_CHANNEL_LOADING_TIMEOUT;

  // Sounds, from files of this folder, registered with the audio engine.
  static std::string const CHANNEL_RES_PREFIX;  // "cirrantdata/audio/sfx/channel/"

  // Nothing passed is owned; everything but `identity` and `audioEngine` (which
  // may be null) must be set and outlive the screen.
  ChannelView(ChannelViewListener* listener, vnt::Channel::AudioEngine* audioEngine, ChannelConfig* config,
              ChannelModel* model, ChannelRequests* requests, vnt::Identity* identity, bool videoPlayerOption,
              std::string const& clientId, std::string const& channelId, std::string const& groupId);
  // Releases the three sounds (unless the owner let the screen go inside a
  // listener call), then the page, the ads and the player.
  ~ChannelView() override;
  ChannelView(ChannelView const&) = delete;
  ChannelView& operator=(ChannelView const&) = delete;

  // Owner's operations.
  // Starts (or restarts) loading the page; it fails unless the page calls ready
  // within the configured loading timeout.
  void loadChannelView(std::string const& lastOpenedTimestamp, std::string const& channelId,
                       std::string const& groupId, bool showBackButton);
  void reloadChannelView();
  // Brings the page back after the credits (CREDITS_VIEW only).
  void showChannelView();
  void activate(bool active);
  void showBackButton();
  // A back-key press for the page (CHANNEL_VIEW only).
  void navigateBack();
  // Closes the player, then opens `video` (a pre-roll first when one is due); a
  // video without id or URL is ignored. Works on a screen whose page never loaded.
  void playVideo(VideoInfo const& video);
  // After sharing: resumes the player unless it was paused before the share.
  void resumeVideoPlayer();
  Status getStatus() const;
  VideoInfo getVideoInfo() const;
  // "INIT" … "FAILED"; empty for CREDITS_VIEW, VIEW_CLOSED and any other value.
  static std::string const& statusName(Status status);

  // The page's calls.
  // True when `callName` occurs anywhere in `callText`.
  static bool isWebViewCall(std::string const& callText, std::string const& callName);
  // Targets both placements to `channel`; true when that changed the targeting
  // (the pre-roll is then refreshed).
  bool upadteAdsTargetingChannel(std::string const& channel);

  // Playback.
  // Makes `video` the current one and enters ADS_VIEW or VIDEO_VIEW.
  void openVideoFromInfo(VideoInfo const& video);
  // An ad is due before the next video.
  bool shouldShowAds();
  // Overlay image (relative to the player's image folder) for the current video's rating.
  std::string getAgeRatingImage() const;

  // ChannelAdsManagerListener
  void onAdsHidden(std::string const& placement) override;
  // ChannelVideoPlayerListener
  void onVideoStarted() override;
  void onVideoCancelled() override;
  void onVideoEnded(pf::VideoPlayerListener::PlaybackEndReason reason, float secondsPlayed,
                    float secondsTotal) override;
  void onVideoPlaylistEnded() override;
  void onShareButtonClicked() override;
  void onCuePointReached(pf::VideoPlayerListener::CuePoint const& cuePoint) override;
  // ChannelWebViewListener
  void onWebViewPageLoaded(bool ok, std::string const& url) override;
  // 0 in CHANNEL_VIEW (the page follows the link), 1 otherwise.
  int onWebViewLinkClicked(std::string const& url) override;
  void onWebViewCallFromJavaScript(std::string const& callText) override;

 protected:
  // Components; a derived screen may supply its own.
  virtual lang::Ptr<ChannelWebView> createWebView(int x, int y, int width, int height);
  virtual lang::Ptr<ChannelAdsManager> createAdsManager(vnt::Identity* identity);
  virtual lang::Ptr<ChannelVideoPlayer> createVideoPlayer(std::string const& imageFolder);

 private:
  void setStatus(Status status);
  void enterViewReady();
  void enterChannelView();
  void enterAdsView();
  void enterVideoView();
  void onClose();
  void onChannelFrontUrlReady(std::string const& url, uint64_t serial);
  void onChannelLoadingTimeout(uint64_t serial);

  void onPlaySound(std::string const& callText);
  void onSetViewData(std::string const& callText);
  void onOpenVideoLegacy(std::string const& callText);
  void onLogEvent(std::string const& callText);
  void onLogDebug(std::string const& callText);
  void onSetCurrentChannel(std::string const& callText);
  void onOpenVideo(std::string const& callText);
  void onShare(std::string const& callText);
  void openCreditView();

  void playVideo();
  void addQuartileCuePoints();

  // Runs `call` on the listener (none: skipped) with the screen kept alive; false
  // when the owner let the screen go meanwhile: the caller returns at once.
  template <class Call>
  bool callOwner(Call const& call);
  // False once the owner let the screen go inside a listener call.
  bool owned() const { return !m_orphaned; }

  Status m_status;
  std::string m_lastOpenedTimestamp;
  ChannelConfig* const m_config;
  ChannelModel* const m_model;
  ChannelRequests* const m_requests;
  vnt::Identity* const m_identity;
  vnt::Channel::AudioEngine* const m_audioEngine;
  ChannelViewListener* const m_listener;
  bool m_keepPausedAfterShare;
  float m_resumePosition;
  lang::Ptr<ChannelVideoPlayer> m_videoPlayer;
  lang::Ptr<ChannelWebView> m_webView;
  lang::Ptr<ChannelAdsManager> m_adsManager;
  std::vector<lang::Ptr<lang::event::Link>> m_links;
  VideoInfo m_videoInfo;
  std::string m_adsTargetingChannel;
  bool const m_videoPlayerOption;
  std::string const m_clientId;
  std::string m_channelId;
  std::string m_groupId;
  std::string m_prerollPlacement;
  std::string m_midrollPlacement;
  bool m_showBackButton;
  uint64_t const m_serial;  // names this screen in its events
  bool m_orphaned;          // the owner let go inside a listener call
};

}  // namespace channel
