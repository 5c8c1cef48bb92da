#pragma once

#include <string>
#include <vector>

#include "lang/Ptr.h"
#include "pf/PlatformSeam.h"
#include "pf/WebViewImpl.h"

namespace testsupport {

// A platform web view the test drives: it records what its pf::WebView asks of it
// (loads, show, hide, every script run) and reports what the test says happened
// in the page, the way a platform view does, to the facade's listener (nothing
// while there is none). Host's thread only.
class ScriptedWebView : public pf::WebViewImpl {
 public:
  ScriptedWebView(int x, int y, int width, int height) : x(x), y(y), width(width), height(height) {}

  void loadUrl(std::string const& url) override { loads.push_back(url); }
  void loadLocalUrl(std::string const& url) override { loads.push_back("local:" + url); }
  void reload() override { loads.push_back("reload"); }
  void show() override { ++shows; }
  void hide() override { ++hides; }
  void setPosition(int newX, int newY) override {
    x = newX;
    y = newY;
  }
  void setSize(int newWidth, int newHeight) override {
    width = newWidth;
    height = newHeight;
  }
  void disableAndroidHardwareAcceleration() override {}
  util::JSON executeJavaScript(std::string const& script) override {
    scripts.push_back(script);
    return util::JSON();
  }
  void asyncExecuteJavaScript(std::string const& script) override { scripts.push_back(script); }

  void reportPageLoaded(bool ok, std::string const& url) {
    if (m_listener) m_listener->onWebViewPageLoaded(ok, url);
  }
  // A load of the top frame starts for `url`; the top frame commits the document
  // at `url` (the address after the server's redirects).
  void reportLoadStarted(std::string const& url) {
    if (m_listener) m_listener->onWebViewLoadStarted(url);
  }
  void reportCommitted(std::string const& url) {
    if (m_listener) m_listener->onWebViewPageCommitted(url);
  }
  // A whole load of `url` without redirects, as a platform view reports it:
  // started, committed, loaded.
  void reportPageShown(std::string const& url) {
    reportLoadStarted(url);
    reportCommitted(url);
    reportPageLoaded(true, url);
  }
  // The listener's answer; 0 without a listener.
  int reportLinkClicked(std::string const& url) { return m_listener ? m_listener->onWebViewLinkClicked(url) : 0; }
  void reportCallFromPage(std::string const& call) {
    if (m_listener) m_listener->onWebViewCallFromJavaScript(call);
  }

  bool hasListener() const { return m_listener != nullptr; }

  int x, y, width, height;
  std::vector<std::string> loads;
  std::vector<std::string> scripts;
  int shows = 0;
  int hides = 0;
};

// While it lives, every new pf::WebView is backed by a ScriptedWebView (kept here,
// newest last) and pf::WebView::isSupported() answers `supported`.
class ScriptedWebViews : public pf::WebViewPlatform {
 public:
  explicit ScriptedWebViews(bool supported = true) : m_supported(supported) { pf::installWebViewPlatform(this); }
  ~ScriptedWebViews() { pf::installWebViewPlatform(nullptr); }
  ScriptedWebViews(ScriptedWebViews const&) = delete;
  ScriptedWebViews& operator=(ScriptedWebViews const&) = delete;

  bool isSupported() const override { return m_supported; }
  lang::Ptr<pf::WebViewImpl> createWebView(int x, int y, int width, int height, bool) override {
    lang::Ptr<ScriptedWebView> const view(new ScriptedWebView(x, y, width, height));
    views.push_back(view);
    return view.ptr();
  }

  ScriptedWebView& last() { return *views.back(); }

  std::vector<lang::Ptr<ScriptedWebView>> views;

 private:
  bool const m_supported;
};

}  // namespace testsupport
