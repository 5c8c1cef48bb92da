/*
 * Runs a WebView on the headless ad platform and checks the view it puts on screen, its close
 * button and the order of loaded and hidden reports. Loads, shows and hides are queued and run in
 * a later update, and listener calls are posted once more, so a report needs an update after the
 * step that caused it. A full-screen ad gets its button 2 s after the show and then closes itself;
 * a banner gets none. Times such as 1.875 s plus 0.125 s check both sides of such a limit.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ads/WebView.h"
#include "ads/linux/VntAdsWebViewController.h"
#include "lang/Ptr.h"
#include "linux/AdPlatformFixture.h"
#include "linux/WebViewEvents.h"
#include "support/LogCapture.h"

namespace {

using vnt::ads::PlaceholderView;
using vnt::ads::VntAdsUtils;
using vnt::ads::VntAdsWebView;
using vnt::ads::WebView;

using adstest::WebViewEvents;

class WebViewTest : public adstest::AdPlatformFixture {
 protected:
  WebViewTest() : view(new WebView) { view->setListener(&events); }

  // Loads and shows the ad; returns its view once both ran.
  std::shared_ptr<VntAdsWebView> loadAndShow() {
    view->load("http://127.0.0.1/ad.html");
    view->show();
    nextUpdate();
    // Null when the only view on screen is missing or of another type, so callers assert the
    // result before they use it.
    return std::dynamic_pointer_cast<VntAdsWebView>(onlyAdView());
  }

  static bool closeButtonShown(std::shared_ptr<VntAdsWebView> const& ad) {
    // The button object exists before it is visible, so a non-null pointer is not enough: it is
    // shown once its parent is the ad.
    return ad->closeButton() && ad->closeButton()->superview() == ad;
  }

  WebViewEvents events;
  lang::Ptr<WebView> view;
};

TEST_F(WebViewTest, HeadlessFullScreenAdGetsItsCloseButtonAfterTwoSecondsAndClosesAsIfPressed) {
  std::shared_ptr<VntAdsWebView> ad = loadAndShow();
  ASSERT_TRUE(ad);
  EXPECT_EQ(ad->drawnText(), "This is a static or a rich-media interstitial");
  EXPECT_EQ(ad->frame().width, 1280);
  EXPECT_EQ(ad->frame().height, 800);

  runFor(1.875);
  // 0.125 s before the 2 s limit the button is still detached, and the ad is still on screen.
  EXPECT_FALSE(closeButtonShown(ad));
  EXPECT_EQ(adViews().size(), 1u);
  EXPECT_EQ(events.calls, (std::vector<std::string>{"loaded"}));
  runFor(0.125);
  ASSERT_TRUE(closeButtonShown(ad));
  // The button can still be read after the ad has left the window, because ad keeps the view
  // alive.
  PlaceholderView const& button = *ad->closeButton();
  EXPECT_EQ(button.drawnText(), "X");
  EXPECT_EQ(button.drawnFontSize(), 32);
  // The button sits in the top right corner: y is measured from the bottom, so 800 - 39 = 761 is
  // near the top edge.
  EXPECT_EQ(button.frame().x, 1280 - 35);
  EXPECT_EQ(button.frame().y, 800 - 39);
  // Nobody can press it here: the ad closed as if it had been pressed.
  EXPECT_TRUE(adViews().empty());
  // The close was done in the previous run; its hidden report is posted and arrives with this
  // update.
  nextUpdate();
  EXPECT_EQ(events.calls, (std::vector<std::string>{"loaded", "hidden"}));

  // Shown again, the ad carries its button at once and closes 2 s after the show.
  view->load("http://127.0.0.1/ad.html");
  view->show();
  nextUpdate();
  // The pointer from the first show is checked again, so the same view object must be back on
  // screen with its button still attached.
  EXPECT_TRUE(closeButtonShown(ad));
  // A second button would make this 2; the one from the first show is reused.
  EXPECT_EQ(ad->subviews().size(), 1u);
  runFor(1.875);
  EXPECT_EQ(adViews().size(), 1u);
  runFor(0.125);
  nextUpdate();
  EXPECT_TRUE(adViews().empty());
  EXPECT_EQ(events.calls, (std::vector<std::string>{"loaded", "hidden", "loaded", "hidden"}));
}

TEST_F(WebViewTest, AdHiddenBeforeTwoSecondsNeverGetsItsCloseButton) {
  std::shared_ptr<VntAdsWebView> ad = loadAndShow();
  ASSERT_TRUE(ad);
  runFor(1.0);
  view->hide(true);
  // Runs to 4 s after the show, well past the 2 s at which the button would have come.
  runFor(3.0);
  EXPECT_FALSE(closeButtonShown(ad));
  EXPECT_EQ(events.calls, (std::vector<std::string>{"loaded", "hidden"}));
}

TEST_F(WebViewTest, SecondShowPresentsNothingAndHidingAHiddenViewSendsNothing) {
  std::shared_ptr<VntAdsWebView> ad = loadAndShow();
  ASSERT_TRUE(ad);
  runFor(1.0);
  view->show();  // already visible: the close button keeps its first schedule
  // 1.0 + 0.875 = 1.875 s after the first show. Had the second show restarted the schedule, the
  // button would come at 3 s and the check at 2 s would fail.
  runFor(0.875);
  EXPECT_FALSE(closeButtonShown(ad));
  EXPECT_EQ(adViews().size(), 1u);
  runFor(0.125);
  EXPECT_TRUE(closeButtonShown(ad));

  // The ad has already closed itself at the 2 s mark, so these hides, animated or not, must add
  // nothing to the single hidden report.
  view->hide(true);
  view->hide(true);
  runFor(1.0);
  view->hide(false);
  runFor(1.0);
  EXPECT_EQ(events.calls, (std::vector<std::string>{"loaded", "hidden"}));
}

TEST_F(WebViewTest, HiddenIsReportedOncePerDismissAfterTheAnimation) {
  struct Case {
    char const* properties;
    double hiddenAfter;  // seconds after the dismiss ran
  };
  // A fade delays the report by 0.5 s and a vertical slide by 1 s. The fade-in case reports
  // without delay, just like no animation.
  for (Case const& c : {Case{"", 0.0}, Case{R"({"animation":"fade"})", 0.5}, Case{R"({"animation":"fade-in"})", 0.0},
                        Case{R"({"animation":"vertical-slide"})", 1.0}}) {
    SCOPED_TRACE(c.properties);
    WebViewEvents heard;
    lang::Ptr<WebView> web(new WebView);
    web->setListener(&heard);
    web->setUIProperties(c.properties);
    web->load("http://127.0.0.1/ad.html");
    web->show();
    nextUpdate();
    web->hide(true);
    nextUpdate();  // the dismiss runs
    if (c.hiddenAfter > 0) {
      // Stops 0.125 s before the animation ends and allows an update for delivery, so an early
      // report would be seen here.
      runFor(c.hiddenAfter - 0.125);
      nextUpdate();
      EXPECT_EQ(heard.calls, (std::vector<std::string>{"loaded"}));
      runFor(0.125);
    }
    nextUpdate();  // the posted listener call
    EXPECT_EQ(heard.calls, (std::vector<std::string>{"loaded", "hidden"}));
    // Goes past the 2 s at which a shown ad closes by itself; that must not produce a second
    // hidden report.
    runFor(2.0);
    EXPECT_EQ(heard.calls.size(), 2u);
  }
}

TEST_F(WebViewTest, GeometryIsTopLeftInTheMainViewAndMakesABannerWithoutCloseButton) {
  VntAdsUtils::resetHeadlessWindow(1024, 600);
  view->setGeometry(10, 20, 300, 50);
  std::shared_ptr<VntAdsWebView> ad = loadAndShow();
  ASSERT_TRUE(ad);
  EXPECT_EQ(ad->frame().x, 10);
  // The given y of 20 counts from the top, the frame's y from the bottom: 600 - 20 - 50 = 530.
  EXPECT_EQ(ad->frame().y, 530);
  EXPECT_EQ(ad->frame().width, 300);
  EXPECT_EQ(ad->frame().height, 50);
  EXPECT_EQ(ad->drawnText(), "This is a some kind of banner");
  runFor(3.0);
  // A banner has no button object at all, unlike a full-screen ad, whose button exists but is
  // detached until its time comes.
  EXPECT_FALSE(ad->closeButton());
  EXPECT_TRUE(ad->subviews().empty());
}

TEST_F(WebViewTest, TextSizeFollowsTheViewWidth) {
  struct Case {
    double width;
    int fontSize;
  };
  for (Case const& c : {Case{1280, 36}, Case{1024, 28}}) {
    VntAdsUtils::resetHeadlessWindow(c.width, 600);
    // No listener is set: the ad loads and shows without one.
    lang::Ptr<WebView> web(new WebView);
    web->load("http://127.0.0.1/ad.html");
    web->show();
    nextUpdate();
    ASSERT_TRUE(onlyAdView());
    EXPECT_EQ(onlyAdView()->drawnFontSize(), c.fontSize) << c.width;
  }
}

TEST_F(WebViewTest, UIPropertiesWithoutAKnownAnimationChangeNothing) {
  struct Case {
    char const* properties;
    bool logged;
  };
  // An empty string, an unrelated key and an unknown animation name are passed over silently; a
  // wrong type and malformed JSON log one error each.
  for (Case const& c : {Case{"", false}, Case{R"({"size":2})", false}, Case{R"({"animation":"spin"})", false},
                        Case{R"({"animation":1})", true}, Case{"{", true}}) {
    SCOPED_TRACE(c.properties);
    WebViewEvents heard;
    lang::Ptr<WebView> web(new WebView);
    web->setListener(&heard);
    web->setUIProperties(R"({"animation":"fade"})");
    // Starts after the valid fade was set, so the errors counted come from the second call alone.
    testsupport::LogCapture log;
    web->setUIProperties(c.properties);
    std::vector<testsupport::LogCapture::Record> errors = errorRecords(log);
    ASSERT_EQ(errors.size(), c.logged ? 1u : 0u);
    for (testsupport::LogCapture::Record const& r : errors) EXPECT_EQ(r.tag, "WebView::Impl");
    // The fade set before still delays the hidden report.
    web->load("http://127.0.0.1/ad.html");
    web->show();
    nextUpdate();
    web->hide(true);
    nextUpdate();
    // These two updates would have delivered the hidden report if the fade had been lost.
    nextUpdate();
    EXPECT_EQ(heard.calls, (std::vector<std::string>{"loaded"}));
    runFor(0.5);
    nextUpdate();
    EXPECT_EQ(heard.calls, (std::vector<std::string>{"loaded", "hidden"}));
  }
}

TEST_F(WebViewTest, NullListenerKeepsTheListenerSetBefore) {
  view->setListener(nullptr);
  view->load("http://127.0.0.1/ad.html");
  // The first update runs the load, the second delivers the loaded report.
  nextUpdate();
  nextUpdate();
  EXPECT_EQ(events.calls, (std::vector<std::string>{"loaded"}));
}

TEST_F(WebViewTest, DestroyedViewLeavesTheScreenAndHearsNothingQueuedForIt) {
  std::shared_ptr<VntAdsWebView> ad = loadAndShow();  // "loaded" is posted, not yet delivered
  ASSERT_TRUE(ad);
  // Held here so that the button can still be pressed after the WebView is gone.
  std::shared_ptr<vnt::ads::PlaceholderButton> button = ad->closeButton();
  view->hide(true);  // queued: runs after the view is gone
  view = nullptr;
  runFor(3.0);
  // Pressing the button of a destroyed view must neither report hidden nor bring anything back.
  button->press();
  runFor(1.0);
  EXPECT_TRUE(events.calls.empty());
  EXPECT_TRUE(adViews().empty());

  // A show still queued when the view goes presents nothing that stays.
  lang::Ptr<WebView> other(new WebView);
  other->load("http://127.0.0.1/ad.html");
  other->show();
  other = nullptr;
  runFor(3.0);
  EXPECT_TRUE(adViews().empty());
}

TEST_F(WebViewTest, DisabledEnvironmentNeverLoadsAndLogsOncePerView) {
  disableAds();
  testsupport::LogCapture log;
  // The fixture's view was built while ads were enabled, so it is replaced. The capture already
  // runs and also covers what the constructor logs.
  view = new WebView;
  view->setListener(&events);
  view->setUIProperties("{");
  view->setGeometry(0, 0, 320, 50);
  view->load("http://127.0.0.1/ad.html");
  view->loadHTML("<p>ad</p>");
  view->show();
  runFor(3.0);
  view->hide(true);
  runFor(1.0);
  EXPECT_TRUE(events.calls.empty());
  EXPECT_TRUE(adViews().empty());
  // One line for the view, however many calls follow, whereas the video player logs one per show.
  EXPECT_EQ(log.startingWith("Unfortunately ads implementation is disabled in this environment").size(), 1u);
  // The malformed properties passed above leave no error in the log either.
  EXPECT_TRUE(errorRecords(log).empty());
}

}  // namespace
