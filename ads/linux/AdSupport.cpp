#include "ads/AdSupport.h"

#include <functional>

#include "ads/linux/VntAdsUtils.h"
#include "pf/DeviceInfo.h"

namespace vnt {
namespace ads {

namespace {
int const REFERENCE_PPI = 96;  // the density desktops assume for a display of unknown size
}  // namespace

// No advertising identifier, bundle identifier or web user agent on Linux.
bool AdSupport::advertisingTrackingEnabled() { return false; }
std::string AdSupport::advertisingIdentifier() { return std::string(); }
std::string AdSupport::bundleIdentifier() { return std::string(); }
bool AdSupport::providesUserAgent() { return false; }
std::string AdSupport::userAgentString() { return std::string(); }
std::string AdSupport::networkType() { return "wifi"; }

// The main view's size (VntAdsUtils): the desktop's primary monitor, else the
// headless window of the display pf::DeviceInfo reports or of the build's default.
int AdSupport::getDisplayWidth() { return static_cast<int>(VntAdsUtils::mainViewWidth()); }
int AdSupport::getDisplayHeight() { return static_cast<int>(VntAdsUtils::mainViewHeight()); }

int AdSupport::getPPI() {
  std::function<int()> const& devicePPI = VntAdsUtils::environment().devicePPI;
  int const ppi = devicePPI ? devicePPI() : lang::Ptr<pf::DeviceInfo>(new pf::DeviceInfo)->getPPI();
  // The device layer says -1 when neither the kernel nor the display server tells
  // a size: the desktop's reference density then, never 0 (a view sized by it
  // would have no size).
  return ppi > 0 ? ppi : REFERENCE_PPI;
}

}  // namespace ads
}  // namespace vnt
