/*
 * Turns an ad's server properties into the view that will show it. createView offers the
 * properties to one view class after another and constructs the first that accepts them, so the
 * order of the tests is the order of preference. The rich-media branch first settles a rectangle
 * and a scale from the placement, the ad and the display.
 */
#include <climits>
#include <cmath>

#include "ads/Ad.h"
#include "ads/AdsSdkView.h"
#include "ads/Config.h"
#include "ads/RendererView.h"
#include "ads/RichMediaView.h"
#include "ads/Utils.h"
#include "ads/VideoView.h"
#include "ads/View.h"
#include "lang/Log.h"
#include "vnt/ContentCache.h"
#include "vnt/Identity.h"
#include "vnt/IdentityLevel1.h"

namespace vnt {
namespace ads {

namespace {

char const* const TAG = "Ads/ViewFactory";

// The reply's sizes are outside input: arithmetic on them stops at the ends of
// the int range instead of overflowing.
int clampToInt(double value) {
  // NaN fails both comparisons below and would reach the cast, which is undefined for it.
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(value);
}

// The web view of a rich-media ad, placed as the placement and the ad say; null
// for a banner that ends up without a size.
View* createRichMediaView(ViewListener* listener, Ad const& ad, Config const& config) {
  View::Properties const& properties = ad.m_properties;
  int x = ad.m_x;
  int y = ad.m_y;
  int width = ad.m_width;
  int height = ad.m_height;
  float scale = 1.0f;
  int const adWidth = utils::stringToInt(property(properties, "width"));
  int const adHeight = utils::stringToInt(property(properties, "height"));
  // One missing dimension discards both: a placement of 320 by 0 takes the ad's own size. The
  // scale then stays 1, as the display scale is already in the rectangle.
  if (width == 0 || height == 0) {
    float const displayScale = utils::getDisplayScale();
    // Rounds to the nearest pixel: 33 at a display scale of 1.5 is 49.5 and becomes 50.
    width = clampToInt(std::floor(adWidth * displayScale + 0.5f));
    height = clampToInt(std::floor(adHeight * displayScale + 0.5f));
    if (x != 0 || y != 0) {
      // The placement's point is the ad's centre.
      x = clampToInt(static_cast<double>(x) - width / 2);
      // The half is a whole number: y = 100 with height 75 gives 100 - 37 = 63.
      y = clampToInt(static_cast<double>(y) - height / 2);
    } else {
      // Top right corner.
      x = clampToInt(static_cast<double>(config.screenWidth()) - width);
      y = 0;
    }
  } else if (adWidth > 0 && adHeight > 0) {
    // The smaller ratio keeps the whole ad inside: 320 by 50 in 640 by 80 gives min(2, 1.6) = 1.6.
    scale = std::min(static_cast<float>(width) / static_cast<float>(adWidth),
                     static_cast<float>(height) / static_cast<float>(adHeight));
  }
  // Interstitials go on even with a zero size.
  if (property(properties, "adType") != "interstitial" && (width == 0 || height == 0)) return nullptr;
  return new RichMediaView(listener, x, y, width, height, scale);
}

std::string distributionChannel(Config const& config) {
  Identity* const identity = config.id();
  if (!identity || !identity->getIdentityLevel1()) return std::string();
  return identity->getIdentityLevel1()->getDistributionChannel();
}

}  // namespace

std::string property(View::Properties const& properties, std::string const& key) {
  auto const it = properties.find(key);
  return it == properties.end() ? std::string() : it->second;
}

View* createView(std::string const& name, ViewListener* listener, Ad const& ad, Config const& config,
                 lang::Ptr<ContentCache> const& contentCache) {
  View::Properties const& properties = ad.m_properties;
  View* view = nullptr;
  if (ad.m_renderer && RendererView::canHandle(properties)) {
    view = new RendererView(listener, ad.m_renderer, name);
  } else if (RichMediaView::canHandle(properties)) {
    // A null from here is final: the video and network views are not tried after it.
    view = createRichMediaView(listener, ad, config);
  } else if (VideoView::canHandle(properties)) {
    view = new VideoView(listener, contentCache);
  } else if (AdsSdkView::canHandle(properties)) {
    view = new AdsSdkView(listener, name, distributionChannel(config), contentCache);
  }
  if (!view) LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "Failed to create view for %s", name.c_str());
  return view;
}

}  // namespace ads
}  // namespace vnt
