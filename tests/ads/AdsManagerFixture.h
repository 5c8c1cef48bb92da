#pragma once

// A vnt::Ads against the test cloud, with the web view and player doubles, a
// hand-moved update clock (the ads clock moves with it), the URLs the manager opens
// and everything the game hears in one list: "top READY", "top reward COMPLETED ",
// "top size 320x50".

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AdsCloudFixture.h"
#include "ViewDoubles.h"
#include "ads/AdsImpl.h"
#include "support/FakeClock.h"
#include "support/LogCapture.h"
#include "vnt/Ads.h"

namespace adstest {

class AdsManagerTest : public AdsCloudTest {
 protected:
  // Without doubles the headless platform views serve the ads.
  explicit AdsManagerTest(bool viewDoubles = true) {
    if (viewDoubles) doubles.reset(new ViewDoubles);
  }

  void SetUp() override {
    AdsCloudTest::SetUp();
    clock.reset(new testsupport::FakeClock);
    vnt::ads::detail::setUrlOpener([this](std::string const& url) { opened.push_back(url); });
    ads.reset(new vnt::Ads(identity.get()));
    ads->setStateChangedHandler([this](std::string const& name, vnt::Ads::State state) {
      heard.push_back(name + " " + RecordingViewListener::name(state));
    });
    ads->setRewardResultHandler(
        [this](std::string const& name, vnt::Ads::RewardResult result, std::string const& voucher) {
          static char const* const results[] = {"CANCELED", "COMPLETED", "CONFIRMED", "FAILED"};
          heard.push_back(name + " reward " + results[result] + " " + voucher);
        });
  }
  void TearDown() override {
    destroyAds();
    vnt::ads::detail::setUrlOpener(nullptr);
    // The conversion report's outcome is queued for an update: not to be dropped
    // with the fake clock's queue.
    EXPECT_TRUE(identitytest::pumpUntil([] { return vnt::ConversionTracker::stateForTesting() != 1; }));
    clock.reset();
    AdsCloudTest::TearDown();
  }

  // Destroys the manager and pumps until its worker's state is freed.
  void destroyAds() {
    ads.reset();
    EXPECT_TRUE(identitytest::pumpUntil([] { return vnt::ads::detail::liveManagerCores() == 0; }));
  }

  // A rich-media banner whose page is "/<name>.html", with more fields.
  static std::string banner(std::string const& name, std::string const& more = std::string()) {
    return R"({"type":"ad","adType":"banner","contentType":"rich-media","content":"http://127.0.0.1/)" + name +
           R"(.html")" + (more.empty() ? "" : "," + more) + "}";
  }
  void script(std::string const& name, std::vector<std::string> const& bodies) {
    std::vector<testsupport::Reply> replies;
    for (std::string const& body : bodies) replies.push_back(testcloud::adReply(body));
    adsService().scriptAd(name, replies);
  }
  size_t adRequests(std::string const& name) const { return adForms(name).size(); }
  std::vector<Fields> adForms(std::string const& name) const {
    std::vector<Fields> forms;
    for (testsupport::Request const& r : posts("ad")) {
      Fields const form = testcloud::formFields(r.body);
      if (value(form, "ctx") == name) forms.push_back(form);
    }
    return forms;
  }
  // The live web view that loaded the placement's page; null when none.
  static RecordingWebView* webView(std::string const& name) {
    for (RecordingWebView* view : ViewDoubles::webViews())
      if (view->called("load http://127.0.0.1/" + name + ".html")) return view;
    return nullptr;
  }
  RecordingWebView& awaitWebView(std::string const& name) {
    EXPECT_TRUE(identitytest::pumpUntil([&] { return webView(name) != nullptr; })) << name;
    return *webView(name);
  }
  // Waits for the placement's web view and lets its page load: the game hears READY.
  RecordingWebView& loaded(std::string const& name) {
    RecordingWebView& view = awaitWebView(name);
    view.pageLoaded(true);
    return view;
  }
  // Pumps until the placement's requester has reported `state` ("READY",
  // "FAILED") `count` times in all.
  void awaitRequester(std::string const& name, std::string const& state, size_t count = 1) {
    std::string const line = name + " changed state to " + state;
    EXPECT_TRUE(identitytest::pumpUntil([&] { return log.startingWith(line).size() >= count; })) << line;
  }
  // Update time and the ads clock move together, in frames of 200 ms.
  void elapse(int seconds) {
    for (int i = 0; i < seconds * 5; ++i) {
      advance(200);
      clock->frame(200);
    }
  }
  // Frames of 200 ms until `done` holds; false after `seconds` of them.
  bool runUntil(std::function<bool()> const& done, int seconds = 60) {
    for (int i = 0; i < seconds * 5; ++i) {
      if (done()) return true;
      advance(200);
      clock->frame(200);
      std::this_thread::yield();
    }
    return done();
  }
  std::vector<std::string> take() {
    std::vector<std::string> out;
    out.swap(heard);
    return out;
  }

  testsupport::LogCapture log;
  std::unique_ptr<ViewDoubles> doubles;
  std::unique_ptr<testsupport::FakeClock> clock;
  std::unique_ptr<vnt::Ads> ads;
  std::vector<std::string> heard;
  std::vector<std::string> opened;
};

}  // namespace adstest
