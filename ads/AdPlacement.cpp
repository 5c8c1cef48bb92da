// The life of one placement: fetching and refetching its ad, its view, the
// display timer of banners and moving on to the passback.

#include <algorithm>

#include "ads/AdsImpl.h"
#include "ads/Clock.h"
#include "ads/Config.h"
#include "ads/Utils.h"
#include "lang/Log.h"
#include "vnt/ContentCache.h"

namespace vnt {

namespace {
char const* const TAG = "Ads/Manager";
// Applies when a failure names no wait. A request that threw posts FAILED with an empty map, so a
// lost connection is tried again after a minute.
int const DEFAULT_RETRY_SECONDS = 60;

int intProperty(ads::View::Properties const& properties, std::string const& key) {
  return ads::utils::stringToInt(ads::property(properties, key));
}
}  // namespace

// Fills a new record and wires its requester and refresh timer back to the manager, but sends
// nothing. addPlacement() stores the geometry first and dispatches the request afterwards. The
// caller has checked that the name is new; an existing record would have its requester replaced.
ads::Ad& Ads::Impl::createAd(std::string const& name) {
  ads::Ad& ad = m_ads[name];
  ad.m_state = FAILED;
  ad.m_requester = new ads::AdRequester(name, config());
  ad.m_requesterStateLink = lang::event::listen(
      ad.m_requester->stateChanged(),
      [this](std::string const& placement, ads::AdRequester::State state,
             ads::AdRequester::Properties const& properties) { adRequesterStateChanged(placement, state, properties); });
  ad.m_trackingResultLink = lang::event::listen(
      ad.m_requester->trackingResult(),
      [this](std::string const& placement, std::string const& path, bool success, std::string const& voucherId) {
        trackRequestResult(placement, path, success, voucherId);
      });
  // The handler keeps the name and looks the record up when it fires. m_fetchDue stays set if
  // attemptFetch() has to wait, so an ad that is still on screen is replaced once it is hidden.
  ad.m_refreshTimer.setHandler([this, name]() {
    ads::Ad* const due = find(name);
    if (!due) return;
    due->m_fetchDue = true;
    attemptFetch(name);
  });
  return ad;
}

// The closure holds its own reference to the requester and copies of the values. Changes to the
// record after this call, such as stateChanged() clearing m_usePassback, do not reach a request
// already in the queue.
void Ads::Impl::dispatchAdRequest(ads::Ad& ad) {
  lang::Ptr<ads::AdRequester> const requester = ad.m_requester;
  int const width = ad.m_width;
  int const height = ad.m_height;
  bool const usePassback = ad.m_usePassback;
  queueAdRequest([requester, width, height, usePassback]() { requester->fetch(width, height, usePassback); });
}

// Handles the requester's posted states on the way from a reply to a view. REQUESTING matches
// neither branch, yet it still replaces the record's properties with its empty map, so the old
// ad's values are gone while a fetch runs.
void Ads::Impl::adRequesterStateChanged(std::string const& name, ads::AdRequester::State state,
                                        ads::AdRequester::Properties const& properties) {
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "%s changed state to %s", name.c_str(),
           ads::AdRequester::stateName(state));
  ads::Ad* const found = find(name);
  if (!found) return;
  ads::Ad& ad = *found;
  ad.m_properties = properties;
  if (state == ads::AdRequester::FAILED) {
    // A reply with "nextAvailableSeconds" of 30 retries after 30 seconds and one without it after
    // 60. A value of 0 starts no timer, which leaves the next fetch to a refresh or a new session.
    int const delay = properties.count("nextAvailableSeconds") > 0 ? intProperty(properties, "nextAvailableSeconds")
                                                                    : DEFAULT_RETRY_SECONDS;
    if (ad.m_view) {
      // A show asked for survives the failure.
      bool const showRequested = ad.m_showRequested;
      hide(name);
      ad.m_view = nullptr;
      ad.m_showRequested = showRequested;
    }
    if (delay > 0) ad.m_refreshTimer.start(delay);
    handleAdStateChange(ad, name, FAILED);
  } else if (state == ads::AdRequester::READY) {
    // A view that can handle the new ad is kept and loaded again. Otherwise it goes together with
    // its hide count, which belonged to the ads it showed.
    if (ad.m_view && !ad.m_view->canHandle(properties)) {
      ad.m_view = nullptr;
      ad.m_configCounterMax = 0;
      ad.m_configCounter = 0;
    }
    if (!ad.m_view) {
      lang::Ptr<ContentCache> const cache = contentCache();
      ad.m_view = ads::createView(name, this, ad, config(), cache);
    }
    lang::Ptr<ads::View> const view = ad.m_view;
    if (view) {
      setConfigCounter(ad, properties);
      // Both flags are reset before load(), because a load that reports FAILED at once sets them
      // again in stateChanged() and must not be overwritten here.
      ad.m_consumed = false;
      ad.m_fetchDue = false;
      view->load(properties);
    } else {
      ad.m_configCounterMax = 0;
      ad.m_configCounter = 0;
      handleAdStateChange(ad, name, FAILED);
    }
    // Looked up again: the view's load may have reported at once.
    if (ads::Ad* const loaded = find(name)) loaded->m_readyTime = ads::currentTimeMillis();
  }
}

// Sets how many hides an ad gets before the placement moves on. With a new max of 3, a counter of
// 0 starts at 3, a counter of 2 stays at 2 and a counter of 5 drops to 3. A max below 1 turns the
// counting off.
void Ads::Impl::setConfigCounter(ads::Ad& ad, ads::View::Properties const& properties) {
  ad.m_configCounterMax = intProperty(properties, "configCounter");
  if (ad.m_configCounterMax < 1) {
    ad.m_configCounterMax = 0;
    ad.m_configCounter = 0;
    return;
  }
  // A count in progress carries over, never above the new max.
  ad.m_configCounter =
      ad.m_configCounter > 0 ? std::min(ad.m_configCounter, ad.m_configCounterMax) : ad.m_configCounterMax;
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "max config ads: %d, counter: %d", ad.m_configCounterMax,
           ad.m_configCounter);
}

// The gate for refetches from the refresh timer, refreshNow() and stateChanged(). Returning early
// loses nothing: m_fetchDue stays set, and the next hide or failure of the view comes back here.
void Ads::Impl::attemptFetch(std::string const& name) {
  ads::Ad* const ad = find(name);
  if (!ad || !ad->m_fetchDue) return;
  lang::Ptr<ads::View> const view = ad->m_view;
  if (view) {
    // A visible ad is replaced once hidden; an unused one never.
    if (view->isVisible() || !ad->m_consumed) return;
    view->reset();
  }
  // This fetch takes the place of the one the timer would start, so the timer must not bring a
  // second.
  ad->m_refreshTimer.cancel();
  handleAdStateChange(*ad, name, FAILED);
  dispatchAdRequest(*ad);
}

void Ads::Impl::startRefreshTimer(ads::Ad& ad) {
  int const seconds = intProperty(ad.m_properties, "nextAvailableSeconds");
  if (seconds >= 1) ad.m_refreshTimer.start(seconds);
}

// Takes a view's report and decides what follows. HIDDEN and FAILED end a use of the ad and may
// lead to a refetch, READY serves a show that was asked for earlier, and EXPANDED stops the
// display timer. The reference to the record stays valid across the game's handlers because map
// entries do not move.
void Ads::Impl::stateChanged(ads::View* view, State state) {
  std::string const name = viewPlacement(view);
  if (name.empty()) return;
  ads::Ad& ad = m_ads[name];
  if (state == HIDDEN) {
    m_lastHideTime = ads::currentTimeMillis();
    if (ad.m_pendingImpression) {
      // The held impression goes out now that the ad is hidden. The game hears REWARD_COMPLETED at
      // once; the server's answer comes later through trackRequestResult(), which needs
      // m_rewardPending to pass it on.
      queueTracking(ad.m_pendingImpression);
      signalRewardResult(name, REWARD_COMPLETED, std::string());
      ad.m_pendingImpression = nullptr;
      ad.m_rewardPending = true;
    }
  }
  handleAdStateChange(ad, name, state);
  if (state == HIDDEN || state == FAILED) {
    if (!ad.m_cycling) {
      // A cycling banner keeps its display cycle.
      ad.m_displayTimer.cancel();
      ad.m_showRequested = false;
    }
    bool moveOn = false;
    if (state == FAILED) {
      ad.m_configCounterMax = 0;
      ad.m_configCounter = 0;
      moveOn = ad.m_properties.count("passback") > 0;
    } else if (ad.m_configCounterMax > 0 && --ad.m_configCounter <= 0) {
      moveOn = true;
      LANG_LOG("Ads/AdsSdkView", lang::log::PRIORITY_DEBUG, "config counter reached zero. moving on...");
    }
    if (moveOn) {
      ad.m_fetchDue = true;
      ad.m_usePassback = true;
      ad.m_consumed = true;
    } else if (!ad.m_consumed) {
      ad.m_consumed = true;
      startRefreshTimer(ad);
    }
    // Besides the move to a passback, this picks up a fetch that came due while the ad was still
    // visible.
    attemptFetch(name);
    // The queued request took the flag's value already.
    ad.m_usePassback = false;
  } else if (state == READY) {
    if (ad.m_showRequested && ad.m_view && ad.m_requester->state() == ads::AdRequester::READY) startShow(ad);
  } else if (state == EXPANDED) {
    // An expanded ad stays until the view or the game hides it.
    if (ad.m_displayTimer.isActive()) ad.m_displayTimer.cancel();
  }
}

bool Ads::Impl::startShow(ads::Ad& ad) {
  bool const delayed = scheduleDisplayTimer(ad);
  bool shown = false;
  lang::Ptr<ads::View> const view = ad.m_view;
  if (!delayed && (!ad.m_showRequested || ad.m_cycling) && view) shown = view->show();
  ad.m_showRequested = ad.m_cycling;
  // displayTick() shows a hidden view when the timer fires, so a timer left running after a show
  // that failed would bring the ad up later by itself.
  if (!shown && !ad.m_cycling) ad.m_displayTimer.cancel();
  return shown;
}

// Starts the timer that ends a display or, for a banner, the wait before one; true means the
// banner has to wait and the first tick will show it. With an interval of 60 and a hide 20 seconds
// ago, the timer runs 40 seconds and the result is true. With a hide 90 seconds ago nothing
// remains, so the timer runs for the display time and the caller shows the ad now.
bool Ads::Impl::scheduleDisplayTimer(ads::Ad& ad) {
  if (ads::property(ad.m_properties, "contentType") == "video") return false;
  int const display = intProperty(ad.m_properties, "adDisplaySeconds");
  if (display <= 0) return false;
  int interval = 0;
  if (ads::property(ad.m_properties, "adType") == "banner") {
    interval = intProperty(ad.m_properties, "adDisplayIntervalSeconds");
    ad.m_cycling = interval > 0;
  }
  ads::Ad* const record = &ad;
  // The raw pointer holds because the timer is part of the same record and a std::map does not
  // move its entries.
  ad.m_displayTimer.setHandler([this, record, interval, display]() { displayTick(*record, interval, display); });
  int64_t remaining = 0;
  if (interval > 0 && m_lastHideTime != -1) {
    // A banner waits until the interval has passed since any placement was hidden.
    remaining = interval - (ads::currentTimeMillis() - m_lastHideTime) / 1000;
  }
  ad.m_displayTimer.start(remaining > 0 ? static_cast<int>(remaining) : display);
  return remaining > 0;
}

// Each tick flips the view and sets the time to the next. With a display of 30 and an interval of
// 60, a banner is shown for 30 seconds and hidden for 60, over and over. With an interval of 0 the
// hide is the last step. A show() that fails starts no further tick.
void Ads::Impl::displayTick(ads::Ad& ad, int interval, int display) {
  lang::Ptr<ads::View> const view = ad.m_view;
  if (!view) return;
  if (view->isVisible()) {
    view->hide();
    if (interval >= 1) ad.m_displayTimer.start(interval);
  } else if (view->show()) {
    ad.m_displayTimer.start(display);
  }
}

}  // namespace vnt
