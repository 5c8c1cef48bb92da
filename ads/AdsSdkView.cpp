/*
 * Takes an ad of another network from its properties to the screen. load() turns the first
 * sdkConfig entry into a name and JSON text for the adapter, and the adapter's onAdReady() then
 * decides between READY and FAILED. show() only asks for display; onAdShown() and onAdHidden()
 * confirm it, so m_visible follows the request and m_shown the confirmation. Content the adapter
 * asks for goes through the content cache, and onDownloadFinished() hands back its local path.
 */
#include "ads/AdsSdkView.h"

#include <exception>

#include "lang/Log.h"
#include "util/JSON.h"
#include "vnt/ContentCache.h"

namespace vnt {
namespace ads {

namespace {
char const* const TAG = "Ads/AdsSdkView";
}

AdsSdkView::AdsSdkView(ViewListener* listener, std::string const&, std::string const& distributionChannel,
                       lang::Ptr<ContentCache> const& contentCache)
    : View(listener), m_distributionChannel(distributionChannel), m_contentCache(contentCache) {
  initCanHandler<AdsSdkView>();
}

AdsSdkView::~AdsSdkView() = default;

// Checks only that sdkConfig is present; text that does not parse is found out in load().
bool AdsSdkView::canHandle(Properties const& properties) {
  std::string const adType = property(properties, "adType");
  return property(properties, "type") == "otherSDK" && (adType == "interstitial" || adType == "banner") &&
         properties.count("sdkConfig") > 0;
}

void AdsSdkView::load(Properties const& properties) {
  std::string const adType = property(properties, "adType");
  if (adType == "interstitial") {
    m_adType = AdsSdk::INTERSTITIAL;
  } else if (adType == "banner") {
    m_adType = AdsSdk::BANNER;
  } else {
    return;
  }
  if (!m_sdk) {
    // A later load keeps this adapter and the ad type it was made with.
    m_sdk = new AdsSdk(m_adType);
    m_sdk->setListener(this);
  }
  m_rewardable = property(properties, "rewardable") == "true";
  std::string const uiProperties = property(properties, "uiProperties");
  if (!properties.count("sdkConfig")) return;
  try {
    util::JSON list;
    list.parse(property(properties, "sdkConfig"));
    std::vector<util::JSON> const& entries = list.getArray();
    m_ready = false;
    if (entries.empty()) {
      signalFailedState();
      return;
    }
    m_sdkConfig.reset(new SdkConfig);
    util::JSON const& entry = entries[0];
    entry.checkType(util::JSON::Object);
    if (entry.has("sdk")) m_sdkConfig->sdk = entry.getString("sdk");
    if (entry.has("config")) {
      util::JSON config = entry.get("config");
      // Goes in before the page's uiProperties are patched over it, so the patch is applied to a
      // configuration that already has this key.
      if (m_rewardable) config["rewardable"] = true;
      if (!uiProperties.empty()) {
        try {
          util::JSON ui;
          ui.parse(uiProperties);
          config.patch(ui);
        } catch (std::exception const&) {
          // Properties the page cannot use change nothing.
        }
      }
      m_sdkConfig->config = config.toString(false);
    }
    if (entry.has("adId")) m_sdkConfig->adId = entry.getString("adId");
    if (entry.has("linkId")) m_sdkConfig->linkId = entry.getString("linkId");
    LANG_LOG("", lang::log::PRIORITY_DEBUG, "Add %s", m_sdkConfig->sdk.c_str());
  } catch (std::exception const& e) {
    LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "Error parsing sdkConfig: %s", e.what());
  }
  if (!m_sdkConfig) {
    // Nothing to load: the adapter is never called without a configuration.
    signalFailedState();
    return;
  }
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Load sdk %s", m_sdkConfig->sdk.c_str());
  m_loading = true;
  m_sdk->load(m_sdkConfig->sdk, m_sdkConfig->config);
}

bool AdsSdkView::show() {
  if (!m_sdk || !m_ready || m_visible) return false;
  // The cached content may be gone since the ad became ready. The view then returns to loading and
  // downloads it again, and this call shows nothing.
  if (!m_cachingUrl.empty() && m_contentCache->get(m_cachingUrl).empty()) {
    m_ready = false;
    m_loading = true;
    requestCaching(m_cachingUrl, m_cachingFolder);
    return false;
  }
  // Set ahead of the call, so that an onAdHidden() arriving from inside it is not overwritten.
  m_visible = true;
  m_sdk->show();
  return true;
}

bool AdsSdkView::hide() {
  if (!m_sdk || m_adType != AdsSdk::BANNER) return false;
  // A banner that is not visible still gives true, without a call to the adapter. HIDDEN is
  // signalled later, from onAdHidden().
  if (m_visible) {
    m_sdk->hide();
    m_visible = false;
  }
  return true;
}

void AdsSdkView::reset() {
  m_ready = false;
  m_sdk = nullptr;
  m_cacheLink = nullptr;
  if (!m_cachingUrl.empty()) {
    m_contentCache->discard(m_cachingUrl);
    m_cachingUrl.clear();
  }
  m_cachingFolder.clear();
}

void AdsSdkView::signalFailedState() {
  // Dropped before the signal: a listener that loads again from inside it keeps its new
  // configuration. Until then, late shown, hidden and click callbacks find none and are only
  // logged.
  m_sdkConfig.reset();
  signalStateChange(Ads::FAILED);
}

void AdsSdkView::onAdReady(AdsSdk&, bool ok) {
  if (m_shown) {
    LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "onAdReady while ad is visible");
    return;
  }
  m_ready = ok;
  m_loading = false;
  if (ok) {
    signalStateChange(Ads::READY);
  } else {
    signalFailedState();
  }
}

void AdsSdkView::onAdShown(AdsSdk&) {
  if (!m_sdkConfig) {
    LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "onAdShown called with no sdk active");
    return;
  }
  m_shown = true;
  // A rewardable ad is counted in onAdHidden() instead, once it is known whether it was watched to
  // the end.
  if (!m_rewardable) signalImpression(m_sdkConfig->adId);
  signalStateChange(Ads::SHOWN);
}

void AdsSdkView::onAdHidden(AdsSdk&, bool completed) {
  if (!m_sdkConfig) {
    LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "onAdHidden called with no sdk active");
    return;
  }
  // Kept because m_shown is cleared before the state is signalled. An ad hidden without ever being
  // shown ends as FAILED, not HIDDEN.
  bool const wasShown = m_shown;
  // Watched to the end counts as 100 percent, anything less as 0.
  if (m_rewardable && wasShown) signalImpressionVideo(completed ? 100 : 0, m_sdkConfig->adId);
  m_ready = false;
  m_visible = false;
  m_shown = false;
  if (wasShown) {
    signalStateChange(Ads::HIDDEN);
  } else {
    signalFailedState();
  }
}

void AdsSdkView::onClick(AdsSdk&) {
  if (!m_sdkConfig) {
    LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "onClick called with no sdk active");
    return;
  }
  signalClick(m_sdkConfig->linkId);
}

void AdsSdkView::onAdSizeChanged(AdsSdk&, int width, int height) { signalSizeChange(width, height); }

void AdsSdkView::onCachingRequest(AdsSdk&, std::string const& url, std::string const& folder) {
  requestCaching(url, folder);
}

void AdsSdkView::requestCaching(std::string const& url, std::string const& folder) {
  // Listening starts and the address is stored before the request, so a download that finishes at
  // once is still recognised. From show() the arguments are the members themselves, which the
  // assignments leave unchanged.
  m_cacheLink = lang::event::listen(m_contentCache->downloadFinished,
                                    [this](std::string const& done, bool ok) { onDownloadFinished(done, ok); });
  m_cachingUrl = url;
  m_cachingFolder = folder;
  m_contentCache->request(url, std::string());
}

void AdsSdkView::onDownloadFinished(std::string const& url, bool success) {
  // Ignores downloads of other addresses, and results that come when the view is no longer
  // loading.
  if (!m_sdk || !m_loading || url != m_cachingUrl) return;
  m_loading = false;
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "caching finished. url: %s, success: %s", url.c_str(),
           success ? "true" : "false");
  m_sdk->setCachingResult(success ? m_contentCache->get(url) : std::string(), success);
}

void AdsSdkView::onUrlOpenRequest(AdsSdk&, std::string const& url) { signalOpenUrl(url, false); }

}  // namespace ads
}  // namespace vnt
