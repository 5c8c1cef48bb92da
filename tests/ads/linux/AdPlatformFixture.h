#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ads/linux/PlaceholderView.h"
#include "ads/linux/VntAdsUtils.h"
#include "support/FakeClock.h"
#include "support/LogCapture.h"

namespace adstest {

// A headless main window of 1280 x 800 points and an update clock the test moves.
// Frames are 125 ms, a step the update clock takes exactly, so timings fall on
// frame boundaries.
class AdPlatformFixture : public ::testing::Test {
 protected:
  AdPlatformFixture() {
    vnt::ads::VntAdsUtils::setEnvironment(vnt::ads::VntAdsUtils::Environment());
    vnt::ads::VntAdsUtils::resetHeadlessWindow(1280, 800);
  }
  ~AdPlatformFixture() override {
    vnt::ads::VntAdsUtils::setEnvironment(vnt::ads::VntAdsUtils::Environment());
    vnt::ads::VntAdsUtils::resetHeadlessWindow();
  }

  // Frames of 125 ms for `seconds` (a multiple of 0.125).
  void runFor(double seconds) {
    for (int i = 0, n = static_cast<int>(seconds * 8 + 0.5); i < n; ++i) clock.frame(125);
  }
  // One update without time passing: runs what was queued for the next pass.
  void nextUpdate() { clock.frame(0); }

  // The views the ads put into the main window.
  static std::vector<std::shared_ptr<vnt::ads::PlaceholderView>> adViews() {
    return vnt::ads::VntAdsUtils::mainView()->subviews();
  }
  static std::shared_ptr<vnt::ads::PlaceholderView> onlyAdView() {
    std::vector<std::shared_ptr<vnt::ads::PlaceholderView>> views = adViews();
    return views.size() == 1 ? views[0] : nullptr;
  }

  // Makes the process look like the environment in which ads switch themselves off.
  static void disableAds() {
    vnt::ads::VntAdsUtils::Environment environment;
    environment.processName = [] { return std::string("Unity"); };
    environment.classExists = [](std::string const& name) { return name == "GUIOpenGLView"; };
    vnt::ads::VntAdsUtils::setEnvironment(environment);
  }

  // The records of priority ERROR or more urgent.
  static std::vector<testsupport::LogCapture::Record> errorRecords(testsupport::LogCapture const& log) {
    std::vector<testsupport::LogCapture::Record> errors;
    for (testsupport::LogCapture::Record const& r : log.records())
      if (r.priority <= 1) errors.push_back(r);
    return errors;
  }

  testsupport::FakeClock clock;
};

}  // namespace adstest
