// Every service of the test cloud, one install function per service file. A new
// service adds its file to CMakeLists.txt and one line to each list below.

#include "support/cloud/TestCloud.h"

namespace testcloud {

// Gathers the install functions of the services and runs them on one cloud. They are declared here
// by hand, so only TestCloud.h is needed, and each declaration must match its definition in name,
// parameter and namespace or linking fails. A declaration without a call below still compiles, but
// that service is then not installed from here.
void installFileService(TestCloud& cloud);
void installIdentityService(TestCloud& cloud);
void installConfigurationService(TestCloud& cloud);
void installTimeService(TestCloud& cloud);
void installTestDeviceService(TestCloud& cloud);
void installProfileService(TestCloud& cloud);
void installSessionService(TestCloud& cloud);
void installCatalogService(TestCloud& cloud);
void installWalletService(TestCloud& cloud);
void installStorageService(TestCloud& cloud);
void installAssetService(TestCloud& cloud);
void installFlowRouterService(TestCloud& cloud);
void installMessagingService(TestCloud& cloud);
void installAdsService(TestCloud& cloud);
void installCollectorService(TestCloud& cloud);
void installFriendsService(TestCloud& cloud);
void installPushService(TestCloud& cloud);
void installPaymentBrokerService(TestCloud& cloud);
void installChannelService(TestCloud& cloud);
void installCodesService(TestCloud& cloud);
void installRewardService(TestCloud& cloud);
void installAccountService(TestCloud& cloud);
void installLeaderboardService(TestCloud& cloud);
void installMatchmakingService(TestCloud& cloud);

// The session service builds its login path from cloud.clientId() while it is installed, so the
// client id must be set before this runs. The reward service looks up the wallet only while it
// handles a request, so its place relative to the wallet's line does not matter for that.
void installServices(TestCloud& cloud) {
  installFileService(cloud);
  installIdentityService(cloud);
  installConfigurationService(cloud);
  installTimeService(cloud);
  installTestDeviceService(cloud);
  installProfileService(cloud);
  installSessionService(cloud);
  installCatalogService(cloud);
  installWalletService(cloud);
  installStorageService(cloud);
  installAssetService(cloud);
  installFlowRouterService(cloud);
  installMessagingService(cloud);
  installAdsService(cloud);
  installCollectorService(cloud);
  installFriendsService(cloud);
  installPushService(cloud);
  installPaymentBrokerService(cloud);
  installChannelService(cloud);
  installCodesService(cloud);
  installRewardService(cloud);
  installAccountService(cloud);
  installLeaderboardService(cloud);
  installMatchmakingService(cloud);
}

}  // namespace testcloud
