// Which view serves an ad, and where a rich-media ad goes.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "AdsCloudFixture.h"
#include "ViewDoubles.h"
#include "ads/Ad.h"
#include "ads/AdsSdkView.h"
#include "ads/Config.h"
#include "ads/RendererView.h"
#include "ads/RichMediaView.h"
#include "ads/VideoView.h"
#include "support/LogCapture.h"
#include "vnt/ContentCache.h"

namespace {

using vnt::ads::Ad;
using vnt::ads::View;

// Makes views through createView() from hand-filled ads. create() serves the test of which class
// is chosen; placement() also loads the view and reads what the web view was told.
class ViewFactoryTest : public adstest::AdsCloudTest {
 protected:
  void SetUp() override {
    AdsCloudTest::SetUp();
    config.reset(new vnt::ads::Config(identity.get()));  // 1024 x 768, 320 ppi: scale 2
    cache = new vnt::ContentCache("factory-test", 1000000);
  }
  void TearDown() override {
    // The config was built from the base fixture's identity, so it is released before the base
    // tears down.
    cache = nullptr;
    config.reset();
    AdsCloudTest::TearDown();
  }

  lang::Ptr<View> create(Ad const& ad) {
    // The Ptr takes over the raw pointer; it is null when no view fits the ad.
    return lang::Ptr<View>(vnt::ads::createView("p", &listener, ad, *config, cache));
  }
  // The web view's geometry and scale as the made view set them.
  std::vector<std::string> placement(Ad const& ad) {
    lang::Ptr<View> view = create(ad);
    // A marker that keeps "no view was made" apart from an empty list, which means a view that
    // sent neither geometry nor scale.
    if (!view) return {"no view"};
    View::Properties properties = ad.m_properties;
    properties["content"] = "http://127.0.0.1/ad.html";
    view->load(properties);
    std::vector<std::string> calls;
    // The web view gets other calls as well; only those starting with "geometry" or "scale" are
    // kept, in their order.
    for (std::string const& call : adstest::ViewDoubles::lastWebView()->calls)
      if (call.compare(0, 8, "geometry") == 0 || call.compare(0, 5, "scale") == 0) calls.push_back(call);
    return calls;
  }

  adstest::ViewDoubles doubles;
  adstest::RecordingViewListener listener;
  std::unique_ptr<vnt::ads::Config> config;
  lang::Ptr<vnt::ContentCache> cache;
};

// The table depends on several properties at once: a renderer takes over the image banner but not
// the rich-media or video ads, video and vast need an interstitial, and an "otherSDK" ad needs
// both "sdkConfig" and a banner or interstitial type. A missing or unknown "type" gives no view.
TEST_F(ViewFactoryTest, EachKindOfAdGetsItsView) {
  struct Case {
    View::Properties properties;
    bool renderer;
    char const* view;  // "" when none fits
  };
  auto const rendererType = typeid(vnt::ads::RendererView).name();
  auto const richMediaType = typeid(vnt::ads::RichMediaView).name();
  auto const videoType = typeid(vnt::ads::VideoView).name();
  auto const sdkType = typeid(vnt::ads::AdsSdkView).name();
  View::Properties const imageBanner{{"type", "ad"}, {"adType", "banner"}, {"contentType", "image"}};
  Case const cases[] = {
      {imageBanner, true, rendererType},
      {imageBanner, false, richMediaType},
      {{{"type", "ad"}, {"adType", "banner"}, {"contentType", "inline-rich-media"}}, true, richMediaType},
      {{{"type", "ad"}, {"adType", "expandable"}, {"contentType", "rich-media"}}, false, richMediaType},
      {{{"type", "ad"}, {"adType", "interstitial"}, {"contentType", "rich-media"}}, true, richMediaType},
      {{{"type", "ad"}, {"adType", "interstitial"}, {"contentType", "video"}}, true, videoType},
      {{{"type", "ad"}, {"adType", "interstitial"}, {"contentType", "vast"}}, false, videoType},
      {{{"type", "ad"}, {"adType", "banner"}, {"contentType", "video"}}, false, ""},
      {{{"type", "otherSDK"}, {"adType", "banner"}, {"sdkConfig", "[]"}}, false, sdkType},
      {{{"type", "otherSDK"}, {"adType", "interstitial"}, {"sdkConfig", "[]"}}, true, sdkType},
      {{{"type", "otherSDK"}, {"adType", "video"}, {"sdkConfig", "[]"}}, false, ""},
      {{{"type", "otherSDK"}, {"adType", "banner"}}, false, ""},
      {{{"type", "house"}, {"adType", "interstitial"}, {"contentType", "video"}}, false, ""},
      {{{"adType", "interstitial"}, {"contentType", "video"}}, false, ""},
  };
  for (Case const& c : cases) {
    Ad ad;
    ad.m_properties = c.properties;
    ad.m_width = 320;
    ad.m_height = 50;
    // Being set is what counts for the choice of view; the ads without a renderer leave this
    // member empty.
    if (c.renderer) ad.m_renderer = [](std::string const&, std::string const&, std::vector<unsigned char> const&) {
      return true;
    };
    testsupport::LogCapture log;
    lang::Ptr<View> view = create(ad);
    std::string made;
    if (view) {
      // Through a reference to the base class, typeid gives the class of the object actually made.
      View const& madeView = *view;
      made = typeid(madeView).name();
    }
    EXPECT_EQ(made, c.view) << util::toJSON(c.properties).toString(false) << (c.renderer ? " with renderer" : "");
    if (view) {
      // The chosen view must itself accept the properties it was chosen for.
      EXPECT_TRUE(view->canHandle(c.properties));
    }
    // An ad without a view leaves one log record naming the placement, and a made view leaves
    // none.
    EXPECT_EQ(log.startingWith("Failed to create view for p").size(), view ? 0u : 1u);
  }
}

TEST_F(ViewFactoryTest, RichMediaAdsArePlacedAndScaled) {
  struct Case {
    char const* name;
    // A width and height of 0 mean that the placement has no size and the ad's own is used.
    int x, y, width, height;           // the placement's
    char const* adWidth;               // properties, null: absent
    char const* adHeight;
    char const* adType;
    std::vector<std::string> calls;    // geometry and scale sent to the web view
  };
  // The screen is 1024 wide and the display scale is 2, so a 320 x 50 ad takes 640 x 100. At the
  // top right, x is 1024 - 640 = 384; centred on 500,300 the corner is 500 - 320 = 180 and 300 -
  // 50 = 250. With both sizes given the scale is the smaller ratio: 640 / 320 = 2 and 100 / 100 =
  // 1 give 1, which is not sent. For a width of 2000000000 the doubled value stops at 2147483647,
  // and x is 1024 - 2147483647 = -2147482623.
  Case const cases[] = {
      {"no size: the ad's at display scale, top right", 0, 0, 0, 0, "320", "50", "banner", {"geometry 384,0,640,100"}},
      {"no size, a point: the ad's centre", 500, 300, 0, 0, "320", "50", "banner", {"geometry 180,250,640,100"}},
      {"both sizes: the smaller scale", 0, 0, 640, 100, "320", "100", "banner", {"geometry 0,0,640,100"}},
      {"both sizes, scale 2", 10, 20, 640, 100, "320", "50", "banner", {"geometry 10,20,640,100", "scale 2"}},
      {"placement size without the ad's", 10, 20, 640, 100, nullptr, nullptr, "banner", {"geometry 10,20,640,100"}},
      {"no size anywhere: no banner", 0, 0, 0, 0, nullptr, nullptr, "banner", {"no view"}},
      {"a size that is not a whole number", 0, 0, 0, 0, "320.5", "50", "banner", {"no view"}},
      {"no size anywhere: an interstitial of 0 x 0, full screen", 0, 0, 0, 0, nullptr, nullptr, "interstitial", {}},
      // Sizes of the reply that leave the int range at display scale stop at its ends.
      {"a size beyond int at display scale", 0, 0, 0, 0, "2000000000", "50", "banner",
       {"geometry -2147482623,0,2147483647,100"}},
      {"the least size at display scale", 0, 0, 0, 0, "-2147483648", "50", "banner",
       {"geometry 2147483647,0,-2147483648,100"}},
      {"a size beyond int, a point", 2000000000, 300, 0, 0, "-2000000000", "50", "banner",
       {"geometry 2147483647,250,-2147483648,100"}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    Ad ad;
    ad.m_properties = {{"type", "ad"}, {"adType", c.adType}, {"contentType", "rich-media"}};
    // A null leaves the property out altogether, which is not the same as an empty text.
    if (c.adWidth) ad.m_properties["width"] = c.adWidth;
    if (c.adHeight) ad.m_properties["height"] = c.adHeight;
    ad.m_x = c.x;
    ad.m_y = c.y;
    ad.m_width = c.width;
    ad.m_height = c.height;
    // The full-screen interstitial expects an empty list: a view is made, but no geometry is sent
    // to it.
    EXPECT_EQ(placement(ad), c.calls);
  }
}

}  // namespace
