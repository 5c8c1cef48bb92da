// Launch options of a platform without push launches, bundle ids or custom web
// view caching.
#include "channel/ChannelLaunchOption.h"

namespace channel {

bool ChannelLaunchOption::launchedByRemoteNotification() { return false; }

std::string ChannelLaunchOption::remoteNotificationPayload() { return std::string(); }

bool ChannelLaunchOption::isCustomWebViewCachingSupported() { return false; }

void ChannelLaunchOption::setCustomWebViewCaching(bool) {}

std::string ChannelLaunchOption::getClientBundleId() { return std::string(); }

}  // namespace channel
