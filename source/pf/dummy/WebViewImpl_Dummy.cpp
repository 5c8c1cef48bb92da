// The inert web view: shows nothing, runs no script, and answers every load with a
// failed load at once, so that callers take their failure path.
#include "pf/WebViewImpl.h"
#include "source/pf/PlatformDefaults.h"

namespace pf {

namespace {

class InertWebView : public WebViewImpl {
 public:
  void loadUrl(std::string const&) override { failLoad(); }
  void loadLocalUrl(std::string const&) override { failLoad(); }
  void reload() override { failLoad(); }
  void show() override {}
  void hide() override {}
  void setPosition(int, int) override {}
  void setSize(int, int) override {}
  void disableAndroidHardwareAcceleration() override {}
  util::JSON executeJavaScript(std::string const&) override { return util::JSON(); }
  void asyncExecuteJavaScript(std::string const&) override {}

 private:
  void failLoad() {
    if (m_listener) m_listener->onWebViewPageLoaded(false, "");
  }
};

class InertWebViewPlatform : public WebViewPlatform {
 public:
  bool isSupported() const override { return false; }
  lang::Ptr<WebViewImpl> createWebView(int, int, int, int, bool) override { return new InertWebView(); }
};

}  // namespace

WebViewPlatform& inertWebViewPlatform() {
  static InertWebViewPlatform platform;
  return platform;
}

}  // namespace pf
