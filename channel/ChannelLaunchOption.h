#pragma once

// SDK-internal: games do not include this header.

#include <string>

namespace channel {

// Platform questions of the channel: how the application was launched and
// whether the web view can use a custom cache. This platform has neither push
// launches, a bundle id nor custom web view caching.
class ChannelLaunchOption {
 public:
  static bool launchedByRemoteNotification();
  static std::string remoteNotificationPayload();
  static bool isCustomWebViewCachingSupported();
  static void setCustomWebViewCaching(bool enable);
  static std::string getClientBundleId();
};

}  // namespace channel
