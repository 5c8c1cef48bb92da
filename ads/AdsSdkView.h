#pragma once

// SDK-internal: games do not include this header.

#include <memory>
#include <string>

#include "ads/AdsSdk.h"
#include "ads/View.h"
#include "lang/Event.h"
#include "lang/Ptr.h"

namespace vnt {

class ContentCache;

namespace ads {

// Ads of other networks ("otherSDK"): reads the ad's SDK configuration, drives the
// platform adapter and turns its callbacks into view signals. On Linux the adapter
// is inert, so such an ad stays loading.
class AdsSdkView : public View, public AdsSdk::Listener {
 public:
  struct SdkConfig {
    std::string sdk;
    std::string config;  // compact JSON
    std::string adId;
    std::string linkId;
  };

  AdsSdkView(ViewListener* listener, std::string const& placement, std::string const& distributionChannel,
             lang::Ptr<ContentCache> const& contentCache);
  ~AdsSdkView() override;

  // "type" "otherSDK", "adType" "interstitial" or "banner", and "sdkConfig".
  static bool canHandle(Properties const& properties);

  void load(Properties const& properties) override;
  bool show() override;
  // Banners only.
  bool hide() override;
  bool isVisible() const override { return m_visible; }
  void reset() override;
  bool isLoading() const override { return m_loading; }

  void onAdReady(AdsSdk& sdk, bool ok) override;
  void onAdShown(AdsSdk& sdk) override;
  void onAdHidden(AdsSdk& sdk, bool completed) override;
  void onClick(AdsSdk& sdk) override;
  void onAdSizeChanged(AdsSdk& sdk, int width, int height) override;
  void onCachingRequest(AdsSdk& sdk, std::string const& url, std::string const& folder) override;
  void onUrlOpenRequest(AdsSdk& sdk, std::string const& url) override;

  // The configuration held, null when none; for tests.
  SdkConfig const* sdkConfig() const { return m_sdkConfig.get(); }

 private:
  void signalFailedState();
  void requestCaching(std::string const& url, std::string const& folder);
  void onDownloadFinished(std::string const& url, bool success);

  bool m_ready = false;
  bool m_shown = false;
  bool m_loading = false;
  bool m_visible = false;
  std::unique_ptr<SdkConfig> m_sdkConfig;
  std::string const m_distributionChannel;
  std::string m_cachingUrl;
  std::string m_cachingFolder;
  lang::Ptr<ContentCache> const m_contentCache;
  lang::Ptr<lang::event::Link> m_cacheLink;
  lang::Ptr<AdsSdk> m_sdk;
  AdsSdk::AdType m_adType = AdsSdk::INTERSTITIAL;
  bool m_rewardable = false;
};

}  // namespace ads
}  // namespace vnt
