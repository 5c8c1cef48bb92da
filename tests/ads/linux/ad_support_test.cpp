/*
 * Checks what the ads report about the machine: fixed answers, display size, density, the main
 * view and whether ads are switched off. A test that needs another machine installs an Environment
 * of small functions or a new headless window, then reads the answer through AdSupport or
 * VntAdsUtils. These settings are shared by the whole process, so the fixture resets them before
 * and after each test.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "ads/AdSupport.h"
#include "ads/linux/VntAdsUtils.h"
#include "linux/AdPlatformFixture.h"
#include "vnt/BuildSettings.h"

namespace {

using vnt::ads::AdSupport;
using vnt::ads::PlaceholderView;
using vnt::ads::Rect;
using vnt::ads::VntAdsUtils;

using AdSupportTest = adstest::AdPlatformFixture;

TEST_F(AdSupportTest, ConstantAnswersOfThisPlatform) {
  EXPECT_FALSE(AdSupport::advertisingTrackingEnabled());
  EXPECT_EQ(AdSupport::advertisingIdentifier(), "");
  EXPECT_EQ(AdSupport::bundleIdentifier(), "");
  EXPECT_FALSE(AdSupport::providesUserAgent());
  EXPECT_EQ(AdSupport::userAgentString(), "");
  EXPECT_EQ(AdSupport::networkType(), "wifi");
}

TEST_F(AdSupportTest, DisplaySizeIsTheMainViewsWithoutFraction) {
  // The fraction is cut, not rounded: 1023.7 gives 1023, where rounding would give 1024.
  VntAdsUtils::resetHeadlessWindow(1023.7, 767.9);
  EXPECT_EQ(AdSupport::getDisplayWidth(), 1023);
  EXPECT_EQ(AdSupport::getDisplayHeight(), 767);
}

TEST_F(AdSupportTest, HeadlessDisplayIsTheDevicesElseTheBuildDefaultNeverZero) {
  struct Case {
    int deviceWidth;
    int deviceHeight;
    int width;
    int height;
  };
  // A size counts only if both sides are usable. With 0 x 600 the 600 is dropped too, and both
  // sides come from the build default.
  for (Case const& c : {Case{1920, 1080, 1920, 1080}, Case{-1, -1, VNT_ADS_HEADLESS_DISPLAY_WIDTH,
                                                           VNT_ADS_HEADLESS_DISPLAY_HEIGHT},
                        Case{0, 600, VNT_ADS_HEADLESS_DISPLAY_WIDTH, VNT_ADS_HEADLESS_DISPLAY_HEIGHT}}) {
    SCOPED_TRACE(c.deviceWidth);
    VntAdsUtils::Environment environment;
    environment.deviceDisplaySize = [&c](int& width, int& height) {
      width = c.deviceWidth;
      height = c.deviceHeight;
    };
    VntAdsUtils::setEnvironment(environment);
    // Called without a size and after setEnvironment, so that the size comes from
    // deviceDisplaySize and not from the fixture's 1280 x 800.
    VntAdsUtils::resetHeadlessWindow();
    EXPECT_EQ(AdSupport::getDisplayWidth(), c.width);
    EXPECT_EQ(AdSupport::getDisplayHeight(), c.height);
  }
  // This machine's own answer.
  VntAdsUtils::setEnvironment(VntAdsUtils::Environment());
  VntAdsUtils::resetHeadlessWindow();
  EXPECT_GT(AdSupport::getDisplayWidth(), 0);
  EXPECT_GT(AdSupport::getDisplayHeight(), 0);
}

TEST_F(AdSupportTest, UnknownDensityIsTheReferenceNeverZero) {
  struct Case {
    int device;
    int reported;
  };
  for (Case const& c : {Case{-1, 96}, Case{0, 96}, Case{120, 120}, Case{326, 326}}) {
    VntAdsUtils::Environment environment;
    // The function keeps a reference to an element of the loop's list, which ends with the loop; a
    // default environment therefore replaces it before the density is read again below.
    environment.devicePPI = [&c] { return c.device; };
    VntAdsUtils::setEnvironment(environment);
    EXPECT_EQ(AdSupport::getPPI(), c.reported) << c.device;
  }
  VntAdsUtils::setEnvironment(VntAdsUtils::Environment());
  EXPECT_GT(AdSupport::getPPI(), 0);  // this machine's own answer
}

TEST_F(AdSupportTest, MainViewIsAThirdSubviewNamedGUIOpenGLViewElseTheContentView) {
  std::shared_ptr<PlaceholderView> content = VntAdsUtils::contentView();
  content->addSubview(std::make_shared<PlaceholderView>(Rect(), "NSView"));
  content->addSubview(std::make_shared<PlaceholderView>(Rect(), "GUIOpenGLView"));
  // The second subview has the right name but the wrong position, so the content view is still the
  // answer.
  EXPECT_EQ(VntAdsUtils::mainView(), content);
  std::shared_ptr<PlaceholderView> gl = std::make_shared<PlaceholderView>(Rect{0, 0, 800, 600}, "GUIOpenGLView");
  content->addSubview(gl);
  EXPECT_EQ(VntAdsUtils::mainView(), gl);
  // The display size follows the change of main view: 800 now, no longer the 1280 of the window.
  EXPECT_EQ(AdSupport::getDisplayWidth(), 800);
}

TEST_F(AdSupportTest, AdsAreDisabledOnlyInAUnityProcessWithItsViewClass) {
  struct Case {
    char const* process;
    bool hasClass;
    bool disabled;
  };
  EXPECT_FALSE(VntAdsUtils::shouldBeDisabled());  // this test program
  // Both conditions must hold, and the process name must match exactly: another case or a trailing
  // space leaves the ads on.
  for (Case const& c : {Case{"Unity", true, true}, Case{"Unity", false, false}, Case{"unity", true, false},
                        Case{"Unity ", true, false}, Case{"ads_platform_te", true, false}}) {
    VntAdsUtils::Environment environment;
    environment.processName = [&c] { return std::string(c.process); };
    environment.classExists = [&c](std::string const& name) { return c.hasClass && name == "GUIOpenGLView"; };
    VntAdsUtils::setEnvironment(environment);
    EXPECT_EQ(VntAdsUtils::shouldBeDisabled(), c.disabled) << c.process << " " << c.hasClass;
  }
}

}  // namespace
