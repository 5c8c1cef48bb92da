#pragma once

// SDK-internal: games do not include this header.

#include <string>

#include "lang/Object.h"
#include "lang/Ptr.h"

namespace vnt {
namespace ads {

// The adapter to another ad network's SDK, which renders "otherSDK" ads itself.
// Its listener hears it on the host's thread. Inert on Linux (ads/dummy/): no
// operation does anything and no callback ever comes, so such ads stay loading.
class AdsSdk : public lang::Object {
 public:
  enum AdType { INTERSTITIAL = 0, BANNER = 1 };

  class Listener {
   public:
    // True: the loaded ad can be shown; false: loading failed.
    virtual void onAdReady(AdsSdk& sdk, bool ok) = 0;
    virtual void onAdShown(AdsSdk& sdk) = 0;
    // For a rewarded ad, whether it was watched to its end.
    virtual void onAdHidden(AdsSdk& sdk, bool completed) = 0;
    virtual void onClick(AdsSdk& sdk) = 0;
    virtual void onAdSizeChanged(AdsSdk& sdk, int width, int height) = 0;
    // Asks for the content at `url` in that folder of the content cache.
    virtual void onCachingRequest(AdsSdk& sdk, std::string const& url, std::string const& folder) = 0;
    virtual void onUrlOpenRequest(AdsSdk& sdk, std::string const& url) = 0;

   protected:
    ~Listener() = default;
  };

  class Impl;

  explicit AdsSdk(AdType type);
  ~AdsSdk() override;
  AdsSdk(AdsSdk const&) = delete;
  AdsSdk& operator=(AdsSdk const&) = delete;

  void setListener(Listener* listener);
  // The SDK's name and its configuration as JSON text.
  void load(std::string const& sdkName, std::string const& configJson);
  void show();
  void hide();
  // The answer to a caching request: the local path, or "" and false.
  void setCachingResult(std::string const& path, bool ok);

 private:
  lang::Ptr<Impl> m_impl;
};

}  // namespace ads

// The adapter to an app measurement SDK. Inert on Linux.
class AppTrackSdk : public lang::Object {
 public:
  class Impl;

  AppTrackSdk();
  ~AppTrackSdk() override;
  AppTrackSdk(AppTrackSdk const&) = delete;
  AppTrackSdk& operator=(AppTrackSdk const&) = delete;

  void load(std::string const& serviceName, std::string const& accountId, std::string const& publisherSecret);

 private:
  lang::Ptr<Impl> m_impl;
};

}  // namespace vnt
