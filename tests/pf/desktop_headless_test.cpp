// Where the desktop module cannot serve (no display, or no module file), the
// headless stand-ins answer as before, and one log record says why.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "pf/AlertBox.h"
#include "pf/TextInput.h"
#include "pf/VideoPlayer.h"
#include "pf/WebView.h"
#include "source/pf/Desktop.h"
#include "support/LogCapture.h"
#include "support/Pump.h"

namespace {

struct FailedLoads : pf::WebViewListener {
  void onWebViewPageLoaded(bool ok, std::string const& url, pf::WebView&) override {
    loads.push_back((ok ? "ok " : "failed ") + url);
  }
  int onWebViewLinkClicked(std::string const&, pf::WebView&) override { return 0; }
  void onWebViewCallFromJavaScript(std::string const&, pf::WebView&) override {}
  std::vector<std::string> loads;
};

TEST(DesktopHeadlessTest, StandInsServeAndOneRecordSaysWhy) {
  // VNT_TEST_DESKTOP_MODULE names the module to try; the test runs once without
  // a display and once on one with a module path that does not exist.
  char const* const module = std::getenv("VNT_TEST_DESKTOP_MODULE");
  pf::desktop::setModulePath(module ? module : "");
  testsupport::LogCapture log;

  EXPECT_FALSE(pf::WebView::isSupported());
  EXPECT_FALSE(pf::VideoPlayer::isSupported());
  EXPECT_FALSE(pf::AlertBox::isSupported());
  EXPECT_FALSE(pf::TextInput::isSupported());

  FailedLoads listener;
  pf::WebView view(0, 0, 100, 100, false);
  view.setListener(&listener);
  view.loadUrl("http://127.0.0.1:1/");
  EXPECT_EQ(std::vector<std::string>{"failed "}, listener.loads);  // inside the call
  view.setListener(nullptr);

  pf::TextInput input;
  input.activate("ab", nullptr);
  EXPECT_TRUE(input.isActive());
  input.deactivate();

  EXPECT_EQ(nullptr, pf::desktop::module());
  vnt::Application::update();
  std::vector<testsupport::LogCapture::Record> const why = log.startingWith("Headless: ");
  ASSERT_EQ(1u, why.size());
  EXPECT_EQ("Desktop", why[0].tag);
  std::string const expected = std::getenv("DISPLAY") ? "Headless: no desktop module" : "Headless: no display";
  EXPECT_EQ(0u, why[0].message.find(expected)) << why[0].message;
}

}  // namespace
