#pragma once

// SDK-internal: games do not include this header.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "ads/Ad.h"
#include "ads/AdRequester.h"
#include "ads/View.h"
#include "lang/Event.h"
#include "lang/Ptr.h"
#include "vnt/Ads.h"

namespace vnt {

class AppTrackSdk;
class ContentCache;
class Identity;

namespace ads {
class Config;
class TrackingEventSender;

namespace detail {
// Replaces what opens the http and https addresses of ads (null restores the
// system's browser). Host's thread.
void setUrlOpener(std::function<void(std::string const&)> const& opener);
// Managers whose worker state is not yet freed (destroyed ones included). Any thread.
int liveManagerCores();
}  // namespace detail
}  // namespace ads

// The placement manager behind vnt::Ads. Host's thread only, except the ad and
// tracking requests, which run one at a time on the manager's worker.
//
// Worker policy: RELEASED. The configuration the requesters read, the kit and its
// serial queue live in a core that the destructor hands to the kit: ad requests
// not yet sent are dropped, the exchange under way and the tracking requests
// already queued still run, and the core (with its hold on the game's identity)
// is freed on the host's thread after the last of them. Their results find no
// listener. Timers and requester links die with the placements; a refresh posted
// by refresh() checks a liveness token.
class Ads::Impl final : public ads::ViewListener {
 public:
  // Throws vnt::Exception "Identity cannot be null when creating Ads manager".
  explicit Impl(Identity* identity);
  ~Impl();
  // Deletes the manager. Inside a call to one of the game's handlers (or its
  // renderer) the frames below still use it: it then calls the game no more and
  // is deleted on the next pass of the deferred-call queue.
  static void destroy(Impl* impl);
  Impl(Impl const&) = delete;
  Impl& operator=(Impl const&) = delete;

  // Placements (Ads.h). `hasGeometry` false keeps the geometry at 0.
  void addPlacement(std::string const& name, RendererHandler const& renderer, bool hasGeometry, int x, int y,
                    int width, int height);
  void addPlacementNormalized(std::string const& name, float x, float y, float width, float height);

  void startSession();
  bool show(std::string const& name);
  void hide(std::string const& name);
  State getState(std::string const& name);
  void refresh(std::string const& name);
  void handleClick(std::string const& name);
  void trackEvent(std::string const& name, EventType type, std::string const& id);
  void setTargetingParams(Params const& params);
  void setTargetingParams(std::string const& name, Params const& params);
  void setTrackingParams(std::string const& name, Params const& params);

  void setStateChangedHandler(StateChangedHandler const& handler) { m_stateChangedHandler = handler; }
  void setSizeChangedHandler(SizeChangedHandler const& handler) { m_sizeChangedHandler = handler; }
  void setActionInvokedHandler(ActionInvokedHandler const& handler) { m_actionInvokedHandler = handler; }
  void setRewardResultHandler(RewardResultHandler const& handler) { m_rewardResultHandler = handler; }

  // ads::ViewListener
  void stateChanged(ads::View* view, State state) override;
  void sizeChanged(ads::View* view, int width, int height) override;
  void linkClicked(ads::View* view, std::string const& linkId) override;
  void linkClickedVideo(ads::View* view, int percent, std::string const& linkId) override;
  void adDisplayed(ads::View* view, std::string const& adId) override;
  void videoAdDisplayed(ads::View* view, int percent, std::string const& adId) override;
  void track3rdParty(ads::View* view, std::string const& url) override;
  void openUrlRequested(ads::View* view, std::string const& url, bool embeddable) override;

 private:
  struct Core;
  // Counts a call to the game's code while it runs.
  class GameCall {
   public:
    explicit GameCall(Impl& impl) : m_impl(impl) { ++m_impl.m_gameCalls; }
    ~GameCall() { --m_impl.m_gameCalls; }
    GameCall(GameCall const&) = delete;
    GameCall& operator=(GameCall const&) = delete;

   private:
    Impl& m_impl;
  };
  // Calls the game's `handler` through a copy (the game may replace it meanwhile),
  // counted while it runs; nothing (false) without a handler or once the game has
  // let the manager go.
  template <class F, class... A>
  auto callGame(F const& handler, A const&... args) -> decltype(handler(args...)) {
    if (!handler || m_destroyed) return decltype(handler(args...))();
    GameCall const call(*this);
    F const copy = handler;
    return copy(args...);
  }

  ads::Config& config();
  ads::Ad* find(std::string const& name);
  std::string viewPlacement(ads::View* view) const;
  lang::Ptr<ads::AdRequester> viewRequester(ads::View* view) const;
  std::string viewProperty(ads::View* view, std::string const& key) const;
  lang::Ptr<ContentCache> contentCache();

  // Queues an ad request on the worker; dropped when the manager goes first.
  void queueAdRequest(std::function<void()> const& request);
  // Queues a tracking request of the requester; it runs even after destruction.
  void queueTracking(std::function<void()> const& request);
  void refreshNow(std::string const& name);
  bool canShow(ads::Ad& ad);
  void handleUrl(std::string const& placement, std::string const& url, bool embeddable);
  bool invokeAction(std::string const& placement, std::string const& action);
  void openUrl(std::string const& url);
  void handleAdStateChange(ads::Ad& ad, std::string const& name, State state);
  void signalRewardResult(std::string const& name, RewardResult result, std::string const& voucherId);
  void trackRequestResult(std::string const& placement, std::string const& path, bool success,
                          std::string const& voucherId);
  void onActivate();

  // The life of one placement (AdPlacement.cpp).
  ads::Ad& createAd(std::string const& name);
  void dispatchAdRequest(ads::Ad& ad);
  void adRequesterStateChanged(std::string const& name, ads::AdRequester::State state,
                               ads::AdRequester::Properties const& properties);
  void setConfigCounter(ads::Ad& ad, ads::View::Properties const& properties);
  void attemptFetch(std::string const& name);
  void startRefreshTimer(ads::Ad& ad);
  bool startShow(ads::Ad& ad);
  bool scheduleDisplayTimer(ads::Ad& ad);
  void displayTick(ads::Ad& ad, int interval, int display);

  Core* const m_core;                    // handed to its kit by the destructor
  std::map<std::string, ads::Ad> m_ads;  // by name; placements are never removed
  StateChangedHandler m_stateChangedHandler;
  SizeChangedHandler m_sizeChangedHandler;
  ActionInvokedHandler m_actionInvokedHandler;
  RewardResultHandler m_rewardResultHandler;
  int64_t m_lastHideTime;  // ads clock at the last HIDDEN of any placement; -1 before
  int64_t m_suspendTime;   // ads clock at the last suspension; -1 before
  lang::Ptr<lang::event::Link> m_suspendLink;   // set by the first session
  lang::Ptr<lang::event::Link> m_activateLink;
  lang::Ptr<ContentCache> m_contentCache;       // made when a view first needs it
  lang::Ptr<ads::TrackingEventSender> m_trackingSender;
  lang::Ptr<AppTrackSdk> m_appTrackSdk;
  std::shared_ptr<char> m_alive;  // expires when destruction starts
  int m_gameCalls = 0;            // calls to the game's code under way
  bool m_destroyed = false;       // the game let the manager go inside one of them
};

}  // namespace vnt
