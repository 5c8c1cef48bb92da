/*
 * Runs the ads manager: it decides which placement may be on screen, routes links, tracking and
 * rewards, and reports to the game's handlers. Game calls reach a record in m_ads by name and view
 * callbacks reach it by the view's address. Network work goes as closures to the serial queue in
 * Core and comes back as events. Core is a separate object so that it can outlive the manager
 * while a request is still using it.
 */
#include "ads/AdsImpl.h"

#include <algorithm>
#include <atomic>

#include "ads/AdsSdk.h"
#include "ads/Clock.h"
#include "ads/Config.h"
#include "ads/ConversionTracker.h"
#include "ads/SerialTasks.h"
#include "ads/TrackingEventSender.h"
#include "ads/Utils.h"
#include "core/ServiceWorkers.h"
#include "identity/IdentityHold.h"
#include "lang/EventQueue.h"
#include "lang/Log.h"
#include "lang/Math.h"
#include "lang/StopToken.h"
#include "lang/String.h"
#include "pf/Launcher.h"
#include "vnt/BuildSettings.h"
#include "vnt/Cloud.h"
#include "vnt/ContentCache.h"
#include "vnt/Identity.h"

namespace vnt {

namespace {

char const* const TAG = "Ads/Manager";
char const* const s_actionUrlPrefix = "velko://";
char const* const s_cacheRoot = "velkoAdsCache";
unsigned long const CACHE_LIMIT_BYTES = 10485760;
int64_t const SESSION_RESUME_MS = 600000;  // a longer suspension starts a new session
int64_t const READY_MAX_AGE_MS = 3600000;  // an older ready ad is refreshed by a session

// Counts cores rather than managers, since a core may live on after its manager is deleted.
std::atomic<int> s_liveCores{0};

// When a function is set here, openUrl() calls it in place of the platform's launcher, but still
// after the check for a web address.
std::function<void(std::string const&)>& urlOpener() {
  static std::function<void(std::string const&)> s_opener;
  return s_opener;
}

bool isWebUrl(std::string const& url) {
  std::string const lower = lang::string::tolower(url.substr(0, 8));
  return ads::utils::startsWith(lower, "http://") || ads::utils::startsWith(lower, "https://");
}

}  // namespace

namespace ads {
namespace detail {
void setUrlOpener(std::function<void(std::string const&)> const& opener) { urlOpener() = opener; }
int liveManagerCores() { return s_liveCores.load(); }
}  // namespace detail
}  // namespace ads

// What the worker touches: the configuration the requesters read, and the serial
// queue over the kit. It holds the game's identity, so that a request still running
// after the game let the identity go signs with a live one.
struct Ads::Impl::Core {
  // Members are built in the order they are declared, and that order matters: tasks runs over
  // workers, and hold takes its identity from config. Destruction goes the other way round.
  explicit Core(Identity* identity)
      : config(identity), workers(ServiceWorkers::RELEASED, TAG), tasks(workers, TAG), hold(config.identityBase()) {
    ++s_liveCores;
  }
  ~Core() { --s_liveCores; }

  ads::Config config;
  ServiceWorkers workers;
  ads::SerialTasks tasks;
  IdentityHold const hold;  // while the core lives; nothing held when the identity was being released
};

Ads::Impl::Impl(Identity* identity)
    : m_core(new Core(identity)), m_lastHideTime(-1), m_suspendTime(-1), m_alive(std::make_shared<char>(0)) {
  // If this block throws, the destructor does not run, so the core has to be given up here in the
  // same way as there.
  try {
    m_appTrackSdk = new AppTrackSdk;
    m_appTrackSdk->load("ComScore", VNT_ADS_MEASUREMENT_ACCOUNT_ID, VNT_ADS_MEASUREMENT_PUBLISHER_SECRET);
    m_trackingSender = new ads::DefaultTrackingEventSender;
    ConversionTracker::track(identity);
  } catch (...) {
    Core* const core = m_core;
    core->workers.release([core]() { delete core; });
    throw;
  }
}

Ads::Impl::~Impl() {
  // The token goes first, so a refresh that is still in the event queue finds it expired and does
  // not touch the manager.
  m_alive.reset();
  m_appTrackSdk = nullptr;
  m_trackingSender = nullptr;
  m_contentCache = nullptr;
  m_suspendLink = nullptr;
  m_activateLink = nullptr;
  // The handlers are emptied before the views are destroyed, so a last report from a view has no
  // game handler left to reach.
  m_stateChangedHandler = nullptr;
  m_sizeChangedHandler = nullptr;
  m_actionInvokedHandler = nullptr;
  m_rewardResultHandler = nullptr;
  // Views going now may still report: find() answers nothing once the map is
  // empty, and the records leave it before they are destroyed.
  std::map<std::string, ads::Ad> placements;
  placements.swap(m_ads);
  placements.clear();
  Core* const core = m_core;
  // The core is deleted by the callback handed to release() and not directly, because a request
  // under way still reads its configuration. The lambda keeps a copy of the pointer since the
  // manager is gone by then.
  core->workers.release([core]() { delete core; });
}

// A count above zero means the game is destroying the manager from within a call the manager made,
// whose frames are still on the stack. The deletion is then posted as an event, and the token is
// dropped at once so that posted refreshes already do nothing.
void Ads::Impl::destroy(Impl* impl) {
  if (impl->m_gameCalls == 0) {
    delete impl;
    return;
  }
  impl->m_destroyed = true;
  impl->m_alive.reset();
  lang::event::post(lang::event::RUN, lang::event::RunFunction([impl]() { delete impl; }));
}

ads::Config& Ads::Impl::config() { return m_core->config; }

ads::Ad* Ads::Impl::find(std::string const& name) {
  auto const it = m_ads.find(name);
  return it == m_ads.end() ? nullptr : &it->second;
}

// Finds a view's placement by comparing addresses over all records. An empty name means that no
// record holds the view, which is also the case while createView() is still running, as the record
// gets the view when it returns.
std::string Ads::Impl::viewPlacement(ads::View* view) const {
  if (!view) return std::string();
  for (auto const& entry : m_ads)
    if (static_cast<ads::View*>(entry.second.m_view) == view) return entry.first;
  return std::string();
}

lang::Ptr<ads::AdRequester> Ads::Impl::viewRequester(ads::View* view) const {
  if (!view) return nullptr;
  for (auto const& entry : m_ads)
    if (static_cast<ads::View*>(entry.second.m_view) == view) return entry.second.m_requester;
  return nullptr;
}

std::string Ads::Impl::viewProperty(ads::View* view, std::string const& key) const {
  if (!view) return std::string();
  for (auto const& entry : m_ads)
    if (static_cast<ads::View*>(entry.second.m_view) == view) return ads::property(entry.second.m_properties, key);
  return std::string();
}

// Made when the first ready ad needs a view. By then a requester exists and has tried to fill the
// user-agent line, which is read this one time and used for the cache's downloads.
lang::Ptr<ContentCache> Ads::Impl::contentCache() {
  if (!m_contentCache) {
    m_contentCache = new ContentCache(s_cacheRoot, CACHE_LIMIT_BYTES);
    std::string const userAgent = ads::AdRequester::userAgent();
    if (!userAgent.empty()) m_contentCache->setHttpHeaders({userAgent});
  }
  return m_contentCache;
}

void Ads::Impl::queueAdRequest(std::function<void()> const& request) {
  m_core->tasks.enqueue([request]() {
    // Not yet sent when the manager goes: dropped. Under way: it ends, unheard.
    lang::StopScope keepGoing{lang::StopToken()};
    request();
  });
}

void Ads::Impl::queueTracking(std::function<void()> const& request) {
  m_core->tasks.enqueue(
      [request]() {
        // Tracking requests already queued go out even when the manager is gone.
        lang::StopScope keepGoing{lang::StopToken()};
        request();
      },
      true);
}

void Ads::Impl::addPlacement(std::string const& name, RendererHandler const& renderer, bool hasGeometry, int x,
                             int y, int width, int height) {
  // A second call for a known name changes nothing: the first renderer and geometry stay, and no
  // new request is sent.
  if (name.empty() || m_ads.count(name) > 0) return;
  ads::Ad& ad = createAd(name);
  if (renderer) {
    ad.m_renderer = [this, renderer](std::string const& placement, std::string const& type,
                                     std::vector<unsigned char> const& content) {
      return callGame(renderer, placement, type, content);
    };
  }
  if (hasGeometry) {
    ad.m_x = x;
    ad.m_y = y;
    ad.m_width = width;
    ad.m_height = height;
  }
  // Comes last because the request copies the width and height as they are now.
  dispatchAdRequest(ad);
}

void Ads::Impl::addPlacementNormalized(std::string const& name, float x, float y, float width, float height) {
  float const screenWidth = static_cast<float>(config().screenWidth());
  float const screenHeight = static_cast<float>(config().screenHeight());
  addPlacement(name, RendererHandler(), true, lang::Math::round(x * screenWidth), lang::Math::round(y * screenHeight),
               lang::Math::round(width * screenWidth), lang::Math::round(height * screenHeight));
}

// Begins a session and asks for new ads where the old ones failed or have aged. onActivate() calls
// it again after a long suspension.
void Ads::Impl::startSession() {
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Starting a session");
  // Tested before the configuration starts its session, so that the two listeners are registered
  // for the first session and not again for each later one.
  if (!config().isSessionStarted()) {
    m_suspendLink = lang::event::listen(Cloud::CIRRANT_SUSPEND, [this]() { m_suspendTime = ads::currentTimeMillis(); });
    m_activateLink = lang::event::listen(Cloud::CIRRANT_ACTIVATE, [this]() { onActivate(); });
  }
  config().startSession();
  int64_t const now = ads::currentTimeMillis();
  for (auto const& entry : m_ads) {
    ads::AdRequester::State const state = entry.second.m_requester->state();
    // A failed placement does not wait for its retry timer here. A ready ad is replaced when older
    // than an hour: one of 61 minutes is refreshed, one of 59 stays.
    if (state == ads::AdRequester::FAILED ||
        (state == ads::AdRequester::READY && now - entry.second.m_readyTime > READY_MAX_AGE_MS)) {
      // refresh() just posts an event, so the map is not changed while this loop walks it.
      refresh(entry.first);
    }
  }
  ConversionTracker::track(config().id());
}

void Ads::Impl::onActivate() {
  // The limit is ten minutes, so a suspension of 9 minutes goes on with the old session and one of
  // 11 starts a new one. The value -1 means that no suspension has been seen.
  if (m_suspendTime != -1 && ads::currentTimeMillis() - m_suspendTime > SESSION_RESUME_MS) startSession();
}

bool Ads::Impl::show(std::string const& name) {
  ads::Ad* const ad = find(name);
  if (!ad || !canShow(*ad)) return false;
  if (ad->m_view) return startShow(*ad);
  ad->m_showRequested = true;
  return false;
}

// Decides whether an ad may take the screen, and clears it if so. The occupant is the first record
// in name order that is visible, cycling or waiting to be shown, and it can be the asking
// placement itself. Against an occupant of priority 3 with a view, a 5 hides it and gets true,
// while a 3 gets false.
bool Ads::Impl::canShow(ads::Ad& ad) {
  int const priority = ads::utils::stringToInt(ads::property(ad.m_properties, "priority"));
  std::string occupantName;
  ads::Ad* occupant = nullptr;
  for (auto& entry : m_ads) {
    ads::Ad& other = entry.second;
    if ((other.m_view && other.m_view->isVisible()) || other.m_cycling || other.m_showRequested) {
      occupantName = entry.first;
      occupant = &other;
      break;
    }
  }
  if (!occupant) return true;
  int const occupantPriority = ads::utils::stringToInt(ads::property(occupant->m_properties, "priority"));
  // The ad on screen stays unless outranked; a tie keeps it.
  if (priority <= occupantPriority && occupant->m_view) return false;
  lang::Ptr<ads::View> const view = occupant->m_view;
  // An occupant without a view is merely waiting and gives way whatever its priority. A view that
  // refuses to hide keeps the screen, and the result is false.
  bool const hidden = view ? view->hide() : true;
  // Hiding the view is not enough: the placement's display timer and flags must be cleared too, or
  // a cycling banner would come back by itself.
  if (hidden) hide(occupantName);
  return hidden;
}

void Ads::Impl::hide(std::string const& name) {
  ads::Ad* const ad = find(name);
  if (!ad) return;
  lang::Ptr<ads::View> const view = ad->m_view;
  if (view) view->hide();
  // These follow view->hide(), because a HIDDEN report made during it leaves the timer and the
  // request of a cycling banner alone. Clearing them here ends the cycle.
  ad->m_displayTimer.cancel();
  ad->m_showRequested = false;
  ad->m_cycling = false;
}

Ads::State Ads::Impl::getState(std::string const& name) {
  ads::Ad* const ad = find(name);
  if (!ad) {
    LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "getState() called for an unknown placement");
    return FAILED;
  }
  // This is the last state told to the game and not the requester's own. READY therefore appears
  // after the view has reported it, not when the reply arrives.
  return ad->m_state;
}

void Ads::Impl::refresh(std::string const& name) {
  if (!find(name)) return;
  // The posted function holds a bare pointer to the manager, so it tests this token before using
  // it. The manager may be destroyed while the event waits.
  std::weak_ptr<char> const alive = m_alive;
  lang::event::post(lang::event::RUN, lang::event::RunFunction([this, alive, name]() {
    if (alive.expired()) return;
    refreshNow(name);
  }));
}

void Ads::Impl::refreshNow(std::string const& name) {
  ads::Ad* const ad = find(name);
  if (!ad) return;
  // A running request or a loading view already brings a new ad, so the refresh is dropped and not
  // remembered.
  if (ad->m_requester->state() == ads::AdRequester::REQUESTING) return;
  if (ad->m_view && ad->m_view->isLoading()) return;
  ad->m_fetchDue = true;
  // Counting the ad as used lets attemptFetch() replace one that was not shown yet. A visible ad
  // still stays until it is hidden, and the fetch remains due.
  ad->m_consumed = true;
  attemptFetch(name);
}

// Serves placements that the game draws itself, where no view reports the click. An ad without a
// "link" neither opens nor tracks anything.
void Ads::Impl::handleClick(std::string const& name) {
  ads::Ad* const ad = find(name);
  if (!ad) {
    LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "handleClick() called for an unknown placement");
    return;
  }
  if (!ad->m_renderer) {
    LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "handleClick() called for a placement w/o a renderer");
    return;
  }
  std::string const link = ads::property(ad->m_properties, "link");
  if (link.empty()) return;
  lang::Ptr<ads::AdRequester> const requester = ad->m_requester;
  // Read before handleUrl(), which may run the game's action handler and hide the ad.
  std::string const linkId = ads::property(ad->m_properties, "linkId");
  handleUrl(name, link, ads::property(ad->m_properties, "linkEmbeddable") == "true");
  queueTracking([requester, linkId]() { requester->sendClickImage(linkId); });
}

// Lets a game that draws the ad itself report clicks and impressions. An empty id falls back to
// the current ad's own.
void Ads::Impl::trackEvent(std::string const& name, EventType type, std::string const& id) {
  ads::Ad* const ad = find(name);
  if (!ad) {
    LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "trackEvent() called for an unknown placement");
    return;
  }
  if (!ad->m_renderer) {
    LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "trackEvent() called for a placement w/o a renderer");
    return;
  }
  lang::Ptr<ads::AdRequester> const requester = ad->m_requester;
  if (type == CLICK) {
    std::string const linkId = id.empty() ? ads::property(ad->m_properties, "linkId") : id;
    queueTracking([requester, linkId]() { requester->sendClickImage(linkId); });
  } else if (type == IMPRESSION) {
    std::string const adId = id.empty() ? ads::property(ad->m_properties, "adId") : id;
    queueTracking([requester, adId]() { requester->sendImpressionImage(adId); });
    // There is no view to report HIDDEN, so the first impression counts as the use of the ad and
    // starts the wait for the next. Further impressions are tracked but leave the timer alone.
    if (!ad->m_consumed) {
      ad->m_consumed = true;
      startRefreshTimer(*ad);
    }
  }
}

void Ads::Impl::setTargetingParams(Params const& params) { config().setTargetingParams(params); }

void Ads::Impl::setTargetingParams(std::string const& name, Params const& params) {
  if (name.empty()) return;
  config().setTargetingParams(name, params);
}

void Ads::Impl::setTrackingParams(std::string const& name, Params const& params) {
  ads::Ad* const ad = find(name);
  if (ad) ad->m_requester->setTrackingParams(params);
}

void Ads::Impl::handleUrl(std::string const& placement, std::string const& url, bool /*embeddable*/) {
  if (!ads::utils::startsWith(url, s_actionUrlPrefix)) {
    openUrl(url);
    return;
  }
  std::string const rest = url.substr(std::char_traits<char>::length(s_actionUrlPrefix));
  size_t const separator = rest.find(';');
  std::string const action = rest.substr(0, separator);
  std::string const fallback = separator == std::string::npos ? std::string() : rest.substr(separator + 1);
  if (!action.empty() && invokeAction(placement, action)) {
    hide(placement);
  } else {
    openUrl(fallback);
  }
}

// A false result, from an empty placement name or from the game's handler, sends handleUrl() on to
// the fallback address.
bool Ads::Impl::invokeAction(std::string const& placement, std::string const& action) {
  return !placement.empty() && callGame(m_actionInvokedHandler, placement, action);
}

void Ads::Impl::openUrl(std::string const& url) {
  if (url.empty()) return;
  if (!isWebUrl(url)) {
    // Only web addresses leave the SDK: an ad cannot start other programs.
    size_t const colon = url.find(':');
    // The log gets the scheme alone, cut at 32 characters, and not the whole address. An address
    // without ':' logs an empty scheme.
    std::string const scheme = colon == std::string::npos ? std::string() : url.substr(0, std::min<size_t>(colon, 32));
    LANG_LOG(TAG, lang::log::PRIORITY_WARNING, "Not opening an address with scheme \"%s\": only http and https",
             scheme.c_str());
    return;
  }
  if (urlOpener()) {
    urlOpener()(url);
    return;
  }
  lang::Ptr<pf::Launcher> const launcher(new pf::Launcher);
  launcher->openURL(url);
}

// Tells the game about real changes and drops repeats. The state is stored before the handler
// runs, so getState() called from inside it already gives the new value.
void Ads::Impl::handleAdStateChange(ads::Ad& ad, std::string const& name, State state) {
  if (ad.m_state == state) return;
  ad.m_state = state;
  callGame(m_stateChangedHandler, name, state);
}

void Ads::Impl::signalRewardResult(std::string const& name, RewardResult result, std::string const& voucherId) {
  callGame(m_rewardResultHandler, name, result, voucherId);
}

// Settles a pending reward with the server's answer. The flag is cleared before the game is told,
// so the next tracking result of this placement does not settle the same reward twice.
void Ads::Impl::trackRequestResult(std::string const& placement, std::string const& path, bool success,
                                   std::string const& voucherId) {
  if (path == "track/link") return;
  ads::Ad* const ad = find(placement);
  if (!ad || !ad->m_rewardPending) return;
  ad->m_rewardPending = false;
  signalRewardResult(placement, success ? REWARD_CONFIRMED : REWARD_FAILED, voucherId);
}

// View callbacks: the view's placement is found by its view; a view no record has
// (one being destroyed with the manager) is ignored.

void Ads::Impl::sizeChanged(ads::View* view, int width, int height) {
  std::string const name = viewPlacement(view);
  if (!name.empty()) callGame(m_sizeChangedHandler, name, width, height);
}

void Ads::Impl::linkClicked(ads::View* view, std::string const& linkId) {
  lang::Ptr<ads::AdRequester> const requester = viewRequester(view);
  if (!requester) return;
  // A view may name one of several links; with an empty id the ad's own "linkId" stands in.
  std::string const id = linkId.empty() ? viewProperty(view, "linkId") : linkId;
  queueTracking([requester, id]() { requester->sendClickImage(id); });
}

void Ads::Impl::linkClickedVideo(ads::View* view, int percent, std::string const& linkId) {
  lang::Ptr<ads::AdRequester> const requester = viewRequester(view);
  if (!requester) return;
  std::string const id = linkId.empty() ? viewProperty(view, "linkId") : linkId;
  queueTracking([requester, id, percent]() { requester->sendClickVideo(id, percent); });
}

// An ordinary impression is queued right away. One that earns a reward is kept in the record, and
// stateChanged() sends it when the view reports HIDDEN.
void Ads::Impl::adDisplayed(ads::View* view, std::string const& adId) {
  lang::Ptr<ads::AdRequester> const requester = viewRequester(view);
  if (!requester) return;
  std::string const id = adId.empty() ? viewProperty(view, "adId") : adId;
  if (viewProperty(view, "rewardable") == "true") {
    // Sent when the ad is hidden, which completes the reward: for the account
    // signed in now, whoever is signed in then.
    std::string const account = signedInAccount(*config().identityBase());
    // A requester was found for this view, so its record exists and the lookup by name does not
    // create a new one.
    m_ads[viewPlacement(view)].m_pendingImpression = [requester, id, account]() {
      requester->sendImpressionImage(id, account);
    };
  } else {
    queueTracking([requester, id]() { requester->sendImpressionImage(id); });
  }
}

// Tracks the video's progress and, for a rewarded one, tells the game how it ended. The impression
// is sent even when the video was left too early for the reward.
void Ads::Impl::videoAdDisplayed(ads::View* view, int percent, std::string const& adId) {
  lang::Ptr<ads::AdRequester> const requester = viewRequester(view);
  if (!requester) return;
  std::string const id = adId.empty() ? viewProperty(view, "adId") : adId;
  bool const rewardable = viewProperty(view, "rewardable") == "true";
  // A rewarded video's impression earns the reward of the account signed in now.
  std::string const account = rewardable ? signedInAccount(*config().identityBase()) : std::string();
  queueTracking([requester, id, percent, account]() { requester->sendImpressionVideo(id, percent, account); });
  if (!rewardable) return;
  std::string const threshold = viewProperty(view, "videoCompletePercentage");
  // Without a threshold from the server, 95 percent is canceled and 96 completes. With a threshold
  // of "80", 80 completes. A negative percent counts as complete.
  int const complete = threshold.empty() ? 96 : ads::utils::stringToInt(threshold);
  bool const incomplete = percent >= 0 && percent < complete;
  std::string const name = viewPlacement(view);
  // Set before the game hears the outcome. A canceled video sets it to false, so the answer to its
  // impression is not reported as a reward.
  m_ads[name].m_rewardPending = !incomplete;
  signalRewardResult(name, incomplete ? REWARD_CANCELED : REWARD_COMPLETED, std::string());
}

void Ads::Impl::track3rdParty(ads::View* view, std::string const& url) {
  (void)view;
  // The sender is null while the destructor lets the views go, and a view may still report then.
  if (m_trackingSender) m_trackingSender->track3rdParty(url);
}

void Ads::Impl::openUrlRequested(ads::View* view, std::string const& url, bool embeddable) {
  // For a view that no record holds, the name is empty: a web address still opens, while an action
  // is not invoked and its fallback opens instead.
  handleUrl(viewPlacement(view), url, embeddable);
}

}  // namespace vnt
