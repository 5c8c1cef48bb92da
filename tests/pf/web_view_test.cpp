/*
 * Runs the web view and video player facades in two settings: on the default platform, where a
 * load reports one failure before it returns, and with scripted platforms installed for a scope,
 * where the test itself triggers the page's reports. A recording listener gathers what the view
 * sends back, and the tests compare it with the calls they made. Listeners are locals passed by
 * pointer, so the tests detach them with setListener(nullptr) before they go out of scope.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pf/VideoPlayer.h"
#include "pf/WebView.h"
#include "support/ScriptedVideoPlayer.h"
#include "support/ScriptedWebView.h"

namespace {

struct Load {
  bool ok;
  std::string url;
  pf::WebView* view;
};

// Page loads are kept in order with their arguments. Link clicks and script calls share one
// counter, which is enough to tell that none came or how many did.
class RecordingListener : public pf::WebViewListener {
 public:
  void onWebViewPageLoaded(bool ok, std::string const& url, pf::WebView& view) override {
    loads.push_back(Load{ok, url, &view});
  }
  int onWebViewLinkClicked(std::string const&, pf::WebView&) override {
    ++others;
    return 0;
  }
  void onWebViewCallFromJavaScript(std::string const&, pf::WebView&) override { ++others; }

  std::vector<Load> loads;
  int others = 0;
};

// Each way of loading fails once, inside the call, naming no URL and the view itself.
TEST(WebViewTest, EveryLoadFailsOnceBeforeTheCallReturns) {
  lang::Ptr<pf::WebView> view(new pf::WebView(0, 0, 320, 240, false));
  RecordingListener listener;
  view->setListener(&listener);
  view->disableAndroidHardwareAcceleration();
  EXPECT_EQ(&listener, view->getListener());

  struct Step {
    char const* name;
    void (*load)(pf::WebView&);
  } const steps[] = {
      {"loadUrl", [](pf::WebView& v) { v.loadUrl("https://127.0.0.1/page.html"); }},
      {"loadLocalUrl", [](pf::WebView& v) { v.loadLocalUrl("index.html"); }},
      {"reload", [](pf::WebView& v) { v.reload(); }},
  };
  for (Step const& step : steps) {
    // Emptied before each step, so a size of 1 counts this step's report alone and not one left by
    // the step before.
    listener.loads.clear();
    step.load(*view);
    ASSERT_EQ(1u, listener.loads.size()) << step.name;
    EXPECT_FALSE(listener.loads[0].ok) << step.name;
    EXPECT_EQ("", listener.loads[0].url) << step.name;
    EXPECT_EQ(view.ptr(), listener.loads[0].view) << step.name;
  }

  view->show();
  view->setPosition(10, 10);
  view->setSize(100, 100);
  view->asyncExecuteJavaScript("Velko.Front.Channel.API.start()");
  EXPECT_TRUE(view->executeJavaScript("1 + 1").isNull());
  view->hide();
  EXPECT_EQ(0, listener.others);

  view->setListener(nullptr);
  EXPECT_EQ(nullptr, view->getListener());
  listener.loads.clear();
  // With no listener the load has nobody to tell; the recorder is still alive and must stay empty,
  // which shows that the view let go of it.
  view->loadUrl("https://127.0.0.1/page.html");
  EXPECT_TRUE(listener.loads.empty());
}

TEST(WebViewTest, PlatformHasNoWebView) {
  EXPECT_FALSE(pf::WebView::isSupported());
  EXPECT_FALSE(pf::WebView::isWebViewSupported());
  EXPECT_FALSE(pf::VideoPlayer::isSupported());
}

// An installed platform backs the facades made while it is installed and answers
// isSupported(); the product's inert one comes back when it goes.
TEST(WebViewTest, InstalledPlatformBacksNewFacades) {
  lang::Ptr<pf::WebView> before(new pf::WebView(0, 0, 1, 1, false));
  {
    // Both scripts are declared before the facades made in this block, so those facades are
    // destroyed first and the scripts last, at the closing brace.
    testsupport::ScriptedWebViews views(true);
    testsupport::ScriptedVideoPlayers players(true);
    EXPECT_TRUE(pf::WebView::isSupported());
    EXPECT_TRUE(pf::VideoPlayer::isSupported());
    lang::Ptr<pf::WebView> view(new pf::WebView(3, 4, 30, 40, false));
    lang::Ptr<pf::VideoPlayer> player(new pf::VideoPlayer(true));
    ASSERT_EQ(1u, views.views.size());
    ASSERT_EQ(1u, players.players.size());
    EXPECT_EQ(std::vector<bool>{true}, players.flags);

    RecordingListener listener;
    view->setListener(&listener);
    view->loadUrl("https://127.0.0.1/page.html");
    EXPECT_EQ(std::vector<std::string>{"https://127.0.0.1/page.html"}, views.last().loads);
    EXPECT_TRUE(listener.loads.empty());  // the scripted page loads when the test says so
    views.last().reportPageLoaded(true, "https://127.0.0.1/page.html");
    EXPECT_EQ(0, views.last().reportLinkClicked("https://127.0.0.1/next"));
    views.last().reportCallFromPage("call()");
    ASSERT_EQ(1u, listener.loads.size());
    EXPECT_TRUE(listener.loads[0].ok);
    EXPECT_EQ(view.ptr(), listener.loads[0].view);
    // One link click plus one call from the page make 2.
    EXPECT_EQ(2, listener.others);
    view->setListener(nullptr);

    // A facade made before keeps its inert view.
    RecordingListener old;
    // The scripted platform is still installed here, yet this load fails at once: a facade's
    // backing is settled when it is constructed.
    before->setListener(&old);
    before->loadUrl("https://127.0.0.1/");
    ASSERT_EQ(1u, old.loads.size());
    EXPECT_FALSE(old.loads[0].ok);
    before->setListener(nullptr);
  }
  EXPECT_FALSE(pf::WebView::isSupported());
  EXPECT_FALSE(pf::VideoPlayer::isSupported());
}

}  // namespace
