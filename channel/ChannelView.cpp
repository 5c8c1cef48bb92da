/*
 * Runs the channel screen as a state machine fed by a web page, a video player and ads. setStatus
 * stores a state and runs its entry step. loadChannelView starts the page, whose "ready" call
 * leads through VIEW_READY to CHANNEL_VIEW; an opened video goes to VIDEO_VIEW, by way of ADS_VIEW
 * when an ad is due, and the end of playback returns to CHANNEL_VIEW. Listener calls go through
 * callOwner, because the owner may release the screen inside one; code that continues afterwards
 * must first check that the screen is still owned.
 */
#include "channel/ChannelView.h"

#include <atomic>
#include <exception>

#include "channel/ChannelAdsManager.h"
#include "channel/ChannelConfig.h"
#include "channel/ChannelConstants.h"
#include "channel/ChannelModel.h"
#include "channel/ChannelRequests.h"
#include "channel/ChannelUtils.h"
#include "channel/ChannelVideoPlayer.h"
#include "channel/ChannelWebView.h"
#include "core/TraceMask.h"
#include "lang/EventQueue.h"
#include "lang/Log.h"
#include "util/JSON.h"
#include "vnt/Exception.h"
#include "vnt/Identity.h"

#define VIEW_LOG(...) LANG_LOG(CHANNEL, lang::log::PRIORITY_DEBUG, __VA_ARGS__)

namespace channel {

lang::event::Event<void()> ChannelView::EVENT_CLOSE;
// These events are static and reach every listening screen, so the front address and the timeout
// carry a serial number by which a screen recognises its own.
lang::event::Event<void(std::string const&, uint64_t)> ChannelView::EVENT_CHANNEL_FRONT_URL_READY;
lang::event::Event<void(uint64_t)> ChannelView::EVENT_CHANNEL_LOADING_TIMEOUT;

std::string const ChannelView::CHANNEL_RES_PREFIX = "cirrantdata/audio/sfx/channel/";

namespace {

struct Sound {
  char const* name;
  char const* file;
};

// Registration order; released in the same order.
Sound const SOUNDS[] = {
    {"channel_toggle_button", "channel_toggle_button.mp3"},
    {"channel_swipe", "channel_swipe.mp3"},
    {"zintu_transition", "zintu_transition.mp3"},
};

std::string const CALL_READY = "Velko.Platform.Channel.ready";
std::string const CALL_PLAY_SOUND = "Velko.Platform.Channel.playSound";
std::string const CALL_SET_VIEW_DATA = "Velko.Platform.Channel.setViewData";
std::string const CALL_OPEN_VIDEO_LEGACY = "Velko.Platform.Channel.openVideo";
std::string const CALL_LOG_EVENT = "Velko.Platform.Channel.logEvent";
std::string const CALL_LOG_DEBUG = "Velko.Platform.Channel.v2.logDebug";
std::string const CALL_CLOSE = "Velko.Platform.Channel.close";
std::string const CALL_ALL_VIDEOS_WATCHED = "Velko.Platform.Channel.allVideosWatched";
std::string const CALL_ALL_EPISODES_WATCHED = "Velko.Platform.Channel.allEpisodesWatched";
std::string const CALL_SET_CURRENT_CHANNEL = "Velko.Platform.Channel.v2.setCurrentChannel";
std::string const CALL_OPEN_VIDEO = "Velko.Platform.Channel.v2.openVideo";
std::string const CALL_SHARE = "Velko.Platform.Channel.v2.share";
std::string const CALL_SHOW_CREDITS = "Velko.Platform.Channel.showCredits";

std::string const PREROLL = "ChannelInterstitial";
std::string const MIDROLL = "ChannelMidroll";
std::string const GAMING_PREROLL = "ChannelGamingPreroll";
std::string const GAMING_MIDROLL = "ChannelGamingMidroll";
std::string const TARGETING_KEY = "channel";
std::string const FIRST_TARGETING = "featured";
std::string const TRANSITION_SOUND = "zintu_transition";

pf::VideoPlayer::ExtraButtonPosition const SHARE_BUTTON_POSITION = static_cast<pf::VideoPlayer::ExtraButtonPosition>(1);
pf::VideoPlayer::ExtraButtonPosition const AGE_RATING_POSITION = static_cast<pf::VideoPlayer::ExtraButtonPosition>(3);

// Numbers start at 1 and are not reused, unlike object addresses; the atomic counter keeps them
// distinct across threads.
uint64_t nextSerial() {
  static std::atomic<uint64_t> s_serial(0);
  return ++s_serial;
}

}  // namespace

ChannelView::ChannelView(ChannelViewListener* listener, vnt::Channel::AudioEngine* audioEngine, ChannelConfig* config,
                         ChannelModel* model, ChannelRequests* requests, vnt::Identity* identity,
                         bool videoPlayerOption, std::string const& clientId, std::string const& channelId,
                         std::string const& groupId)
    : m_status(INIT),
      m_config(config),
      m_model(model),
      m_requests(requests),
      m_identity(identity),
      m_audioEngine(audioEngine),
      m_listener(listener),
      m_keepPausedAfterShare(false),
      m_resumePosition(0),
      m_videoPlayerOption(videoPlayerOption),
      m_clientId(clientId),
      m_channelId(channelId),
      m_groupId(groupId),
      m_showBackButton(false),
      m_serial(nextSerial()),
      m_orphaned(false) {
  // Checked before sounds are created or events listened to, so a refused construction leaves
  // nothing registered. Listener, audio engine and identity may be null.
  if (!config) throw vnt::Exception("ChannelView::ChannelView: Invalid 'config' argument.");
  if (!model) throw vnt::Exception("ChannelView::ChannelView: Invalid 'model' argument.");
  if (!requests) throw vnt::Exception("ChannelView::ChannelView: Invalid 'requests' argument.");

  if (m_audioEngine) {
    // The try surrounds the whole loop: the first failure skips the remaining sounds, and the
    // screen is still built.
    try {
      for (Sound const& sound : SOUNDS) m_audioEngine->createAudio(CHANNEL_RES_PREFIX + sound.file, sound.name);
    } catch (std::exception const& e) {
      VIEW_LOG("ChannelView: createAudio failed! %s", e.what());
    }
  }

  // The handlers hold a bare `this`, so the links must go before the object does: the destructor
  // clears them first, and callOwner clears them once the owner has let go.
  m_links.push_back(lang::event::listen(EVENT_CLOSE, [this]() {
    if (owned()) onClose();
  }));
  m_links.push_back(lang::event::listen(EVENT_CHANNEL_FRONT_URL_READY, [this](std::string const& url, uint64_t serial) {
    if (owned()) onChannelFrontUrlReady(url, serial);
  }));
  m_links.push_back(lang::event::listen(EVENT_CHANNEL_LOADING_TIMEOUT, [this](uint64_t serial) {
    if (owned()) onChannelLoadingTimeout(serial);
  }));
}

ChannelView::~ChannelView() {
  m_links.clear();
  // A screen its owner let go inside a listener call goes on a later pass: the
  // engine, which only had to outlive the owner, may be gone by then.
  if (m_audioEngine && !m_orphaned) {
    for (Sound const& sound : SOUNDS) {
      // Caught for each sound, so one failure does not keep the others from being released and no
      // exception leaves the destructor.
      try {
        m_audioEngine->releaseAudio(sound.name);
      } catch (std::exception const& e) {
        VIEW_LOG("ChannelView: releaseAudio failed! %s", e.what());
      }
    }
  }
}

// Makes one listener call and returns whether the caller may go on using the screen. An extra
// reference keeps the object alive meanwhile, and the count shows what the owner did: starting
// from 1 it is 2 during the call, and finding 1 afterwards means the owner released its reference.
// Without a listener the result is true; once orphaned it is false and no call is made.
template <class Call>
bool ChannelView::callOwner(Call const& call) {
  if (m_orphaned) return false;
  if (!m_listener) return true;
  int32_t const held = referenceCount();
  if (held == 0) {  // not shared: nobody can let it go
    call(*m_listener);
    return true;
  }
  addReference();
  call(*m_listener);
  if (referenceCount() <= held) m_orphaned = true;  // the owner dropped its reference
  if (!m_orphaned) {
    release();
    return true;
  }
  // The links go at once, since the object may live for another pass. In a nested call the outer
  // callOwner still holds its reference, so the inner one finds a count above 1 and only releases
  // its own; the outermost call then defers the end.
  m_links.clear();
  if (referenceCount() == 1) {
    // The last reference: frames of the web view, the player or the ads may still
    // be on the stack, so the screen and its components go on the next pass.
    lang::Ptr<ChannelView> const last(this);
    // Gives back the reference taken above. The copy of `last` inside the queued empty function
    // now keeps the screen alive until that function is discarded.
    release();
    lang::event::post(lang::event::RUN, lang::event::RunFunction([last]() {}));
  } else {
    release();
  }
  return false;
}

// --- status machine --------------------------------------------------------

std::string const& ChannelView::statusName(Status status) {
  // Indexed by the numeric status, so the order must follow the enum. Static storage keeps the
  // returned references valid.
  static std::string const names[] = {"INIT",      "LOADING_VIEW", "VIEW_READY", "CHANNEL_VIEW", "ADS_VIEW",
                                      "VIDEO_VIEW", "FAILED",       "",           ""};
  static std::string const none;
  int32_t const value = status;
  return value >= 0 && value < 9 ? names[value] : none;
}

ChannelView::Status ChannelView::getStatus() const { return m_status; }

VideoInfo ChannelView::getVideoInfo() const { return m_videoInfo; }

// The status is stored first because an entry step may itself move on: VIEW_READY normally reaches
// CHANNEL_VIEW within this same call. On return the status may therefore differ from `status`, and
// the owner may have let the screen go.
void ChannelView::setStatus(Status status) {
  m_status = status;
  VIEW_LOG("ChannelView::setStatus: %s", statusName(status).c_str());
  switch (status) {
    case VIEW_READY:
      enterViewReady();
      break;
    case CHANNEL_VIEW:
      enterChannelView();
      break;
    case ADS_VIEW:
      enterAdsView();
      break;
    case VIDEO_VIEW:
      enterVideoView();
      break;
    case FAILED:
      callOwner([](ChannelViewListener& l) { l.onChannelViewLoaded(false); });
      break;
    case CREDITS_VIEW:
      if (m_webView) m_webView->hide();
      break;
    case INIT:
    case LOADING_VIEW:
    case VIEW_CLOSED:
      break;
  }
}

void ChannelView::enterViewReady() {
  VIEW_LOG("CHANNEL_VIEW: setStatus - VIEW_READY");
  if (m_webView) m_webView->show();

  std::string token;
  if (m_identity) {
    try {
      // A failing token ends the load in FAILED, before the page is initialized. Without an
      // identity the page is initialized with an empty token instead.
      token = m_identity->getAccessToken();
    } catch (std::exception const& e) {
      VIEW_LOG("VIEW_READY state exception: %s", e.what());
      setStatus(FAILED);
      return;
    }
  }
  if (m_webView) {
    m_webView->onInitialized(m_config, m_model, m_lastOpenedTimestamp, token, m_clientId);
    if (m_channelId.empty())
      m_webView->openDefaultView(m_groupId);
    else
      m_webView->openChannel(m_channelId, m_groupId);
  }
  if (m_showBackButton) showBackButton();
  m_lastOpenedTimestamp.clear();

  // The owner hears of the success while the status is still VIEW_READY; CHANNEL_VIEW follows only
  // if the screen is kept.
  if (!callOwner([](ChannelViewListener& l) { l.onChannelViewLoaded(true); })) return;

  if (m_audioEngine) {
    try {
      m_audioEngine->playAudio(TRANSITION_SOUND);
    } catch (std::exception const& e) {
      VIEW_LOG("play sound failed! %s", e.what());
    }
  }
  setStatus(CHANNEL_VIEW);
}

void ChannelView::enterChannelView() {
  VIEW_LOG("CHANNEL_VIEW: setStatus - CHANNEL_VIEW");
  if (!m_webView) {  // a screen that only played a video
    onClose();
    return;
  }
  m_webView->showChannel();
  VIEW_LOG("check if watch any video before");
  // Tested at each entry to CHANNEL_VIEW, including the return from a video, so ads can still be
  // set up later in the life of a screen that began without a watched video.
  if (!m_model->hasWatchedAnyVideoBefore()) return;
  VIEW_LOG("check if create ads manager");
  if (m_adsManager) return;
  VIEW_LOG("start create ads manager");
  m_adsManager = createAdsManager(m_identity);
  if (!m_adsManager) return;
  m_adsManager->addPlacement(m_prerollPlacement);
  m_adsManager->addPlacement(m_midrollPlacement);
  // Besides the targeting, this gives the new preroll placement its first refresh.
  upadteAdsTargetingChannel(FIRST_TARGETING);
}

void ChannelView::onClose() {
  setStatus(VIEW_CLOSED);
  callOwner([](ChannelViewListener& l) { l.onChannelViewClosed(); });
}

// --- owner's operations ----------------------------------------------------

void ChannelView::loadChannelView(std::string const& lastOpenedTimestamp, std::string const& channelId,
                                  std::string const& groupId, bool showBackButton) {
  if (!owned()) return;
  // Closed before the new status is set: should the player report from inside close(),
  // LOADING_VIEW still replaces whatever status that left.
  if ((m_status == VIDEO_VIEW || m_status == ADS_VIEW) && m_videoPlayer) m_videoPlayer->close();
  setStatus(LOADING_VIEW);

  m_channelId = channelId;
  m_groupId = groupId;
  m_lastOpenedTimestamp = lastOpenedTimestamp;
  m_showBackButton = showBackButton;

  // The gaming placements need both the option and the configured group; a matching group with the
  // option off gets the ordinary pair.
  bool const gaming = m_config->isGamingVideoEnabled() && m_groupId == m_config->getGroupId();
  m_prerollPlacement = gaming ? GAMING_PREROLL : PREROLL;
  m_midrollPlacement = gaming ? GAMING_MIDROLL : MIDROLL;

  ChannelConfig::Params const params = m_config->getParameters();
  if (!m_webView) m_webView = createWebView(params.x, params.y, params.width, params.height);

  // The results only queue events naming this screen by its serial number: a
  // screen made later where this one stood never takes them.
  uint64_t const serial = m_serial;
  m_requests->getChannelFrontUrl(
      [serial](std::string const& url) { lang::event::post(EVENT_CHANNEL_FRONT_URL_READY, url, serial); },
      [serial]() { lang::event::post(EVENT_CHANNEL_LOADING_TIMEOUT, serial); });
  // Not cancelled when the page becomes ready: the status has left LOADING_VIEW by then, and
  // onChannelLoadingTimeout ignores the event. A failed address request uses the same event to end
  // the load early.
  lang::event::postDelay(static_cast<float>(params.loadingTimeout), EVENT_CHANNEL_LOADING_TIMEOUT, serial);
}

void ChannelView::onChannelFrontUrlReady(std::string const& url, uint64_t serial) {
  if (serial != m_serial || m_status != LOADING_VIEW) return;
  VIEW_LOG("ChannelView::loadChannelView: url: %s", vnt::trace::maskUrl(url).c_str());
  if (m_webView) m_webView->loadUrl(url);
}

void ChannelView::onChannelLoadingTimeout(uint64_t serial) {
  if (serial == m_serial && m_status == LOADING_VIEW) setStatus(FAILED);
}

void ChannelView::reloadChannelView() {
  if (owned() && m_webView) m_webView->reloadData();
}

void ChannelView::showChannelView() {
  if (!owned() || !m_webView || m_status != CREDITS_VIEW) return;
  // Set directly, so the entry step of CHANNEL_VIEW with its ads set-up does not run; the hidden
  // web view is only shown again.
  m_status = CHANNEL_VIEW;
  m_webView->show();
}

void ChannelView::activate(bool active) {
  if (owned() && m_webView) m_webView->onActivated(active);
}

void ChannelView::showBackButton() {
  if (owned() && m_webView) m_webView->showBackButton();
}

void ChannelView::navigateBack() {
  if (owned() && m_webView && m_status == CHANNEL_VIEW) m_webView->onBackKeyUp();
}

// --- web view --------------------------------------------------------------

void ChannelView::onWebViewPageLoaded(bool ok, std::string const& url) {
  if (!owned() || m_status != LOADING_VIEW) return;
  VIEW_LOG("<ChannelView:onWebViewPageLoaded>WebView loading status of page %s: %s",
           vnt::trace::maskUrl(url).c_str(), ok ? "ok" : "failed");
  // Success alone changes nothing: the page's script must still call "ready" to leave
  // LOADING_VIEW, otherwise the timeout ends the load in FAILED.
  if (!ok) setStatus(FAILED);
}

int ChannelView::onWebViewLinkClicked(std::string const&) {
  return owned() && m_status == CHANNEL_VIEW ? 0 : 1;
}

bool ChannelView::isWebViewCall(std::string const& callText, std::string const& callName) {
  return callText.find(callName) != std::string::npos;
}

void ChannelView::onWebViewCallFromJavaScript(std::string const& callText) {
  if (!owned()) return;
  VIEW_LOG("<ChannelView:onWebViewCallFromJavaScript>%s", callText.c_str());

  typedef void (ChannelView::*Handler)(std::string const&);
  struct Call {
    // A reference, not a copy: the loop below tells the calls without a handler apart by comparing
    // this address with that of the constant.
    std::string const& name;
    Handler handler;
  };
  // Tested in this order; the first name found anywhere in the text wins.
  static Call const calls[] = {
      {CALL_READY, nullptr},
      {CALL_PLAY_SOUND, &ChannelView::onPlaySound},
      {CALL_SET_VIEW_DATA, &ChannelView::onSetViewData},
      {CALL_OPEN_VIDEO_LEGACY, &ChannelView::onOpenVideoLegacy},
      {CALL_LOG_EVENT, &ChannelView::onLogEvent},
      {CALL_LOG_DEBUG, &ChannelView::onLogDebug},
      {CALL_CLOSE, nullptr},
      {CALL_ALL_VIDEOS_WATCHED, nullptr},
      {CALL_ALL_EPISODES_WATCHED, nullptr},
      {CALL_SET_CURRENT_CHANNEL, &ChannelView::onSetCurrentChannel},
      {CALL_OPEN_VIDEO, &ChannelView::onOpenVideo},
      {CALL_SHARE, &ChannelView::onShare},
      {CALL_SHOW_CREDITS, nullptr},
  };
  // One text triggers at most one call. The legacy openVideo name does not match the newer one,
  // because ".v2" stands between "Channel" and "openVideo" there.
  for (Call const& call : calls) {
    if (!isWebViewCall(callText, call.name)) continue;
    if (call.handler) {
      (this->*call.handler)(callText);
    } else if (&call.name == &CALL_READY) {
      if (m_status == LOADING_VIEW) setStatus(VIEW_READY);
    } else if (&call.name == &CALL_CLOSE) {
      // Queued with a short delay, so onClose runs after this call has returned to the web view.
      lang::event::postDelay(0.1f, EVENT_CLOSE);
    } else if (&call.name == &CALL_ALL_VIDEOS_WATCHED) {
      callOwner([](ChannelViewListener& l) { l.onAllVideosWatched(); });
    } else if (&call.name == &CALL_ALL_EPISODES_WATCHED) {
      callOwner([](ChannelViewListener& l) { l.onAllEpisodesWatched(); });
    } else {
      // Reached by the one remaining call without a handler, showCredits. A new table entry with a
      // null handler needs its own branch above, or it would open the credits.
      openCreditView();
    }
    return;
  }
}

void ChannelView::onPlaySound(std::string const& callText) {
  std::string const name = ChannelWebView::onPlaySound(callText);
  if (!m_audioEngine || name.empty()) return;
  VIEW_LOG("play sound: %s", name.c_str());
  try {
    m_audioEngine->playAudio(name);
  } catch (std::exception const& e) {
    VIEW_LOG("play sound failed! %s", e.what());
  }
}

void ChannelView::onSetViewData(std::string const& callText) {
  util::JSON data;
  try {
    // For setViewData({"a":1}) this parses {"a":1}. Data that cannot be parsed is logged and the
    // owner is not told.
    data.parse(parseMessage(callText, CALL_SET_VIEW_DATA + "(", ')'));
  } catch (std::exception const& e) {
    VIEW_LOG("ChannelView::onSetViewData: failed to parse saved JSON data. %s", e.what());
    return;
  }
  callOwner([&data](ChannelViewListener& l) { l.onChannelViewDataUpdated(data); });
}

void ChannelView::onOpenVideoLegacy(std::string const& callText) {
  VIEW_LOG("Velko.Platform.Channel.openVideo is deprecated now! Call Velko.Platform.Channel.v2.openVideo instead!");
  if (m_status != CHANNEL_VIEW) return;

  std::string const url = parseMessage(callText, CALL_OPEN_VIDEO_LEGACY + "(\"", '"');
  std::map<std::string, std::string> query;
  parseVideoUrl(url, m_videoInfo.trackingQuery, query);
  auto const id = query.find("id");
  auto const name = query.find("name");
  m_videoInfo.id = id != query.end() ? id->second : std::string();
  m_videoInfo.videoUrl =
      url + (url.find('?') != std::string::npos ? "&" : "?") + m_config->getCommonRequestParams();
  m_videoInfo.title = name != query.end() ? name->second : std::string();
  m_videoInfo.startReported = false;
  m_videoInfo.noAds = query.count("noAds") != 0;

  // Not counted in the model's ads counter.
  if (m_videoInfo.noAds)
    setStatus(VIDEO_VIEW);
  else
    setStatus(shouldShowAds() ? ADS_VIEW : VIDEO_VIEW);
}

void ChannelView::onLogEvent(std::string const& callText) {
  std::string name;
  std::map<std::string, std::string> params;
  ChannelWebView::onLogEvent(callText, name, params);
  if (name.empty()) return;
  callOwner([&name, &params](ChannelViewListener& l) { l.onLogEvent(name, params); });
}

void ChannelView::onLogDebug(std::string const& callText) {
  VIEW_LOG("%s", ChannelWebView::onLogDebug(callText).c_str());
}

void ChannelView::onSetCurrentChannel(std::string const& callText) {
  std::string const name = ChannelWebView::onSetCurrentChannel(callText);
  // "channels" leaves the targeting as it was, so the ads keep the channel chosen before.
  if (name.empty() || name == "channels") return;
  VIEW_LOG("ChannelView::onSetCurrentChannel: %s", name.c_str());
  upadteAdsTargetingChannel(name);
}

void ChannelView::onOpenVideo(std::string const& callText) {
  VIEW_LOG("Velko.Platform.Channel.v2.openVideo -- onopenVideo");
  // Unlike the legacy call, this one also accepts a video while another plays. In ADS_VIEW and the
  // other states the call is dropped, so the page cannot replace a video waiting behind its ad.
  if (m_status != CHANNEL_VIEW) {
    VIEW_LOG("ChannelView::onOpenVideo -- m_status != CHANNEL_VIEW status = %s", statusName(m_status).c_str());
    if (m_status != VIDEO_VIEW) return;
    m_status = CHANNEL_VIEW;  // the playing video gives way; its player is reused
  }
  openVideoFromInfo(ChannelWebView::onOpenVideo(callText));
}

void ChannelView::onShare(std::string const& callText) {
  VideoInfo const video = ChannelWebView::onShare(callText);
  callOwner([&video](ChannelViewListener& l) { l.onSharing(video); });
}

void ChannelView::openCreditView() {
  setStatus(CREDITS_VIEW);
  callOwner([](ChannelViewListener& l) { l.onChannelViewHidden(); });
}

bool ChannelView::upadteAdsTargetingChannel(std::string const& channel) {
  // An unchanged channel causes no new refresh. Without a manager the name is not remembered, so
  // it can still take effect once a manager exists.
  if (!m_adsManager || channel == m_adsTargetingChannel) return false;
  m_adsTargetingChannel = channel;
  lang::Ptr<ChannelAdsManager> const ads = m_adsManager;
  Params const params{{TARGETING_KEY, channel}};
  ads->setTargetingParams(m_prerollPlacement, params);
  ads->setTargetingParams(m_midrollPlacement, params);
  VIEW_LOG("CHANNEL_VIEW: set targetting parameter: channel=%s and refresh", channel.c_str());
  // Only the preroll is refreshed here; the midroll waits until a video with cue points starts.
  ads->refresh(m_prerollPlacement);
  return true;
}

// --- playback --------------------------------------------------------------

void ChannelView::playVideo(VideoInfo const& video) {
  // Needs no loaded page: when a video played that way ends, enterChannelView finds no web view
  // and closes the screen.
  if (!owned()) return;
  if (m_videoPlayer) m_videoPlayer->close();
  openVideoFromInfo(video);
}

void ChannelView::openVideoFromInfo(VideoInfo const& video) {
  if (!owned() || video.id.empty() || video.videoUrl.empty()) return;
  // Works on a fresh copy, because updateVideoInfo appends the common parameters to the URL and
  // addQuartileCuePoints extends the cue points; reusing an already prepared video would add both
  // twice.
  m_videoInfo = video;
  m_videoInfo.startReported = false;
  updateVideoInfo(m_videoInfo, m_config->getCommonRequestParams());
  if (shouldShowAds()) {
    // A due ad a noAds video skips stays due for the next video.
    setStatus(m_videoInfo.noAds ? VIDEO_VIEW : ADS_VIEW);
  } else {
    setStatus(VIDEO_VIEW);
    // Counts a video for which no ad was due. When one is due, enterAdsView counts only after an
    // ad has shown, so an ad that fails to show stays due for the next video.
    if (owned()) m_model->decreaseNumOfVideosTillNextAds();
  }
}

bool ChannelView::shouldShowAds() {
  // Both conditions are needed: with the counter at 0 but no video watched before, the video
  // starts without an ad.
  bool const due = m_model->getNumOfVideosTillNextAds() == 0 && m_model->hasWatchedAnyVideoBefore();
  VIEW_LOG("showAds: %s", due ? "yes" : "no");
  return due;
}

void ChannelView::enterAdsView() {
  VIEW_LOG("CHANNEL_VIEW: setStatus - ADS_VIEW");
  if (m_webView) m_webView->dimChannel();
  lang::Ptr<ChannelAdsManager> const ads = m_adsManager;
  // A shown ad leaves the video waiting until onAdsHidden moves on to VIDEO_VIEW. Without a
  // manager or an ad the video starts at once.
  bool const shown = ads && ads->show(m_prerollPlacement);
  if (!owned()) return;
  if (shown) {
    ads->setTrackingParams(m_prerollPlacement, Params{{"channel", m_videoInfo.category},
                                                      {"videoId", m_videoInfo.id},
                                                      {"videoName", m_videoInfo.title}});
    m_model->decreaseNumOfVideosTillNextAds();
  } else {
    setStatus(VIDEO_VIEW);
    if (!owned()) return;
  }
  if (ads) ads->refresh(m_prerollPlacement);
}

void ChannelView::enterVideoView() {
  VIEW_LOG("CHANNEL_VIEW: setStatus - VIDEO_VIEW");
  // A newly opened video starts at its beginning; only a midroll sets another position.
  m_resumePosition = 0;
  playVideo();
}

void ChannelView::playVideo() {
  if (m_videoInfo.videoUrl.empty()) {
    VIEW_LOG("ChannelView::playVideo: Videoplayer doesn't have url to open.");
    return;
  }
  VIEW_LOG("ChannelView::playVideo: m_videoInfo.videoUrl !=  ");
  std::string const imageFolder = m_config->getParameters().imagesPath;
  if (!m_videoPlayer) {
    VIEW_LOG("ChannelView::playVideo: create video player");
    m_videoPlayer = createVideoPlayer(imageFolder);
    if (!m_videoPlayer) return;
  }
  // A reference of its own keeps the player alive through the calls below, even if a callback
  // replaces the member.
  lang::Ptr<ChannelVideoPlayer> const player = m_videoPlayer;
  VIEW_LOG("playVideo: set start position = %f", static_cast<double>(m_resumePosition));
  player->setSource(m_videoInfo.videoUrl, m_resumePosition);
  if (m_videoInfo.shareable && m_config->isSharingEnabled())
    player->addExtraButton("share", imageFolder + "/share_vid_player.png", SHARE_BUTTON_POSITION);
  if (m_config->isAgeRatingEnabled()) player->addExtraLayer(getAgeRatingImage(), 3.0f, AGE_RATING_POSITION);
  // The player is reused from video to video, so the previous points are removed first. The
  // quartile points must be added before setCuePoints, which hands over the video's own points and
  // the quartiles as one list.
  player->clearCuePoints();
  addQuartileCuePoints();
  player->setCuePoints(m_videoInfo.cuePoints);
  player->play();
  if (owned()) player->show();
}

void ChannelView::addQuartileCuePoints() {
  if (m_videoInfo.length <= 0) {
    VIEW_LOG("ChannelView::addQuartileCuePoints cannot add quartile cue points since video length is 0");
    return;
  }
  VIEW_LOG("ChannelView::addQuartileCuePoints adding quartile cue points");
  struct Quartile {
    std::string const& name;
    double factor;  // milliseconds to seconds, times the fraction
  };
  static Quartile const quartiles[] = {
      {QUARTILE_TYPE_Q25, 0.00025}, {QUARTILE_TYPE_Q50, 0.0005}, {QUARTILE_TYPE_Q75, 0.00075}};
  for (Quartile const& quartile : quartiles) {
    CuePointInfo point;
    point.name = quartile.name;
    point.type = CUE_POINT_TYPE_QUARTILE;
    // A length of 120000 ms gives points at 30, 60 and 90 seconds.
    point.position = static_cast<float>(m_videoInfo.length * quartile.factor);
    m_videoInfo.cuePoints.push_back(point);
  }
}

std::string ChannelView::getAgeRatingImage() const {
  // The names begin with "/" because addExtraLayer appends them directly to the image folder:
  // "img" and "FI_7" give "img/age_rate_7.png".
  std::string const& rating = m_videoInfo.ageRating;
  if (rating == "FI_S") return "/age_rate_s.png";
  if (rating == "FI_7") return "/age_rate_7.png";
  if (rating == "FI_12") return "/age_rate_12.png";
  if (rating == "FI_16") return "/age_rate_16.png";
  if (rating == "FI_18") return "/age_rate_18.png";
  return "/age_rate";
}

void ChannelView::resumeVideoPlayer() {
  if (!owned() || !m_videoPlayer || m_status != VIDEO_VIEW) return;
  // A video that was already paused when the share button was pressed stays paused. The flag
  // counts for one call, so the next one resumes.
  if (!m_keepPausedAfterShare) m_videoPlayer->resume();
  m_keepPausedAfterShare = false;
}

// --- player ----------------------------------------------------------------

void ChannelView::onVideoStarted() {
  // Further start reports are dropped until onVideoEnded or the opening of a video clears
  // startReported.
  if (!owned() || !m_videoPlayer || m_status != VIDEO_VIEW || m_videoInfo.startReported) return;
  m_videoInfo.startReported = true;
  if (m_webView) m_webView->showChannel();
  if (!m_videoInfo.id.empty()) {
    // Copies, because the listener may open another video during the call and overwrite
    // m_videoInfo, while it still holds references to these strings.
    std::string const id = m_videoInfo.id, title = m_videoInfo.title, query = m_videoInfo.trackingQuery;
    if (!callOwner([&](ChannelViewListener& l) { l.onVideoStarted(id, title, query); })) return;
  }
  if (m_adsManager && !m_videoInfo.cuePoints.empty()) m_adsManager->refresh(m_midrollPlacement);
}

void ChannelView::onVideoCancelled() {
  if (owned()) setStatus(CHANNEL_VIEW);
}

void ChannelView::onVideoPlaylistEnded() {
  // The end of the playlist returns to the channel; onVideoEnded only reports the video and leaves
  // the status alone.
  if (owned()) setStatus(CHANNEL_VIEW);
}

void ChannelView::onVideoEnded(pf::VideoPlayerListener::PlaybackEndReason reason, float secondsPlayed,
                               float secondsTotal) {
  if (!owned()) return;
  m_videoInfo.startReported = false;
  if (m_videoInfo.id.empty()) return;
  std::string const id = m_videoInfo.id, title = m_videoInfo.title;
  bool firstToday = false;
  // Recorded before the page and the owner are told, and also when playback ended with an error.
  m_model->addWatchedVideo(id, firstToday);
  int32_t const code = reason;
  // Reasons 3 to 6 go to the page as player errors. The others go to onVideoWatched, with true for
  // reason 0 and false for, say, 1.
  bool const error = code >= 3 && code <= 6;
  if (m_webView) {
    if (error)
      m_webView->onVideoPlayerError(reason);
    else
      m_webView->onVideoWatched(id, code == 0);
  }
  callOwner([&](ChannelViewListener& l) { l.onVideoEnded(id, title, error, secondsPlayed, secondsTotal, firstToday); });
}

void ChannelView::onShareButtonClicked() {
  if (!owned()) return;
  VideoInfo const video = m_videoInfo;
  if (!callOwner([&video](ChannelViewListener& l) { l.onSharing(video); })) return;
  if (!m_videoPlayer) return;
  if (m_videoPlayer->isPaused())
    m_keepPausedAfterShare = true;
  else
    m_videoPlayer->pause();
}

void ChannelView::onCuePointReached(pf::VideoPlayerListener::CuePoint const& cuePoint) {
  if (!owned()) return;
  VIEW_LOG("ChannelView::onCuePointReached");
  // Quartile points are only reported to the owner; a point of another type is a chance for a
  // midroll.
  if (cuePoint.type == CUE_POINT_TYPE_QUARTILE) {
    VIEW_LOG("ChannelView::onCuePointReached reached %s quartile cue point!", cuePoint.name.c_str());
    std::string const id = m_videoInfo.id, name = cuePoint.name;
    callOwner([&](ChannelViewListener& l) { l.onQuartileCuePointReached(id, name); });
    return;
  }
  if (!m_adsManager) {
    VIEW_LOG("ChannelView::ads manager is null.");
    return;
  }
  float const position = cuePoint.secondsFromBeginning;
  VIEW_LOG("ChannelView::oncuePointReached - secondsFromBeginning = %f", static_cast<double>(position));
  lang::Ptr<ChannelAdsManager> const ads = m_adsManager;
  // If no midroll shows, the video plays on. Otherwise the player is closed for the ad, and a cue
  // point at 95 seconds makes onAdsHidden restart the video there.
  if (!ads->show(m_midrollPlacement) || !owned()) return;
  if (m_videoPlayer) m_videoPlayer->close();
  m_resumePosition = position;
}

// --- ads -------------------------------------------------------------------

void ChannelView::onAdsHidden(std::string const& placement) {
  if (!owned()) return;
  // The status is checked along with the placement, so an ad hidden after the screen has moved on
  // starts nothing.
  if (placement == m_prerollPlacement && m_status == ADS_VIEW) {
    setStatus(VIDEO_VIEW);
  } else if (placement == m_midrollPlacement && m_status == VIDEO_VIEW && m_videoPlayer) {
    // The video restarts where the ad cut it; share button, overlay and cue points stay as set.
    lang::Ptr<ChannelVideoPlayer> const player = m_videoPlayer;
    // Uses the player directly: setStatus(VIDEO_VIEW) would reset the position to 0, and
    // playVideo() would append the quartile points a second time.
    player->setSource(m_videoInfo.videoUrl, m_resumePosition);
    player->play();
    if (owned()) player->show();
  }
}

// --- components ------------------------------------------------------------

lang::Ptr<ChannelWebView> ChannelView::createWebView(int x, int y, int width, int height) {
  return lang::Ptr<ChannelWebView>(new ChannelWebView(x, y, width, height, this));
}

lang::Ptr<ChannelAdsManager> ChannelView::createAdsManager(vnt::Identity* identity) {
  return lang::Ptr<ChannelAdsManager>(new ChannelAdsManager(identity, this));
}

lang::Ptr<ChannelVideoPlayer> ChannelView::createVideoPlayer(std::string const& imageFolder) {
  // The player keeps an unowned pointer to this screen as its listener, so it must not outlive the
  // screen. playVideo() accepts a null result and then plays nothing.
  return lang::Ptr<ChannelVideoPlayer>(new ChannelVideoPlayer(imageFolder, this, m_videoPlayerOption));
}

}  // namespace channel
