#pragma once

// SDK-internal: games do not include this header.

#include <string>

namespace vnt {
namespace ads {

// What the ad code asks of the device and the application. Every answer is what
// this platform has: a missing facility gives an empty text, false or 0, never a
// failure. Display sizes are those of the view that ads are drawn into. Any thread
// for the constant queries; the display queries belong to the host's thread.
class AdSupport {
 public:
  static bool advertisingTrackingEnabled();
  static std::string advertisingIdentifier();
  static std::string bundleIdentifier();
  static bool providesUserAgent();
  static std::string userAgentString();
  static std::string networkType();
  static int getDisplayWidth();
  static int getDisplayHeight();
  // Pixels per inch of the main screen: the device's, else 96 (never 0).
  static int getPPI();
};

}  // namespace ads
}  // namespace vnt
