#pragma once

#include <string>

#include "lang/Object.h"
#include "lang/Ptr.h"
#include "util/JSON.h"

namespace pf {

class WebView;
class WebViewImpl;

// Receives what happens in a web view. The view keeps a plain pointer: keep the
// listener alive while it is set and detach it with setListener(nullptr) first.
class WebViewListener {
 public:
  WebViewListener() : m_webView(nullptr) {}
  virtual ~WebViewListener() = default;

  // A load ended, successfully or not.
  virtual void onWebViewPageLoaded(bool ok, std::string const& url, WebView& view) = 0;
  // The user followed a link in the page; the answer goes back to the platform view.
  virtual int onWebViewLinkClicked(std::string const& url, WebView& view) = 0;
  // The top frame's document called the native side with `call`; the frames
  // inside the page cannot.
  virtual void onWebViewCallFromJavaScript(std::string const& call, WebView& view) = 0;
  // A load of the top frame started for `url`: the document shown until now is
  // on its way out. Nothing by default.
  virtual void onWebViewLoadStarted(std::string const& url, WebView& view);
  // The top frame committed the document at `url`, the address after the
  // server's redirects: the page's calls come from it from now on. Nothing by
  // default.
  virtual void onWebViewPageCommitted(std::string const& url, WebView& view);

  // Set by WebView::setListener.
  void setWebViewInstance(WebView* view) { m_webView = view; }
  // Report with the web view this listener was given (for platform views).
  void onWebViewPageLoaded(bool ok, std::string const& url);
  int onWebViewLinkClicked(std::string const& url);
  void onWebViewCallFromJavaScript(std::string const& call);
  void onWebViewLoadStarted(std::string const& url);
  void onWebViewPageCommitted(std::string const& url);

 private:
  WebView* m_webView;
};

// An embedded web page shown over the game's view. On a Linux desktop (a display
// and the desktop module) it is a WebKit view in a window of its own at the
// given rectangle, driven from the host's thread, its events arriving inside
// vnt::Application::update. Headless there is no web view: nothing is shown, no
// script runs, and every load fails at once, inside the loading call
// (isSupported() is false). The platform view is made by the installed web view
// platform (pf/PlatformSeam.h).
class WebView : public lang::Object {
 public:
  // `flag` is a platform switch that this platform ignores.
  WebView(int x, int y, int width, int height, bool flag);
  ~WebView() override;

  void loadUrl(std::string const& url);
  void loadLocalUrl(std::string const& url);
  void reload();
  void show();
  void hide();
  void setPosition(int x, int y);
  void setSize(int width, int height);
  // A switch for another platform.
  void disableAndroidHardwareAcceleration();

  // Replaces the listener (null: none); the listener learns this view first.
  void setListener(WebViewListener* listener);
  WebViewListener* getListener() const;

  // The script's result; Null where no script runs.
  util::JSON executeJavaScript(std::string script);
  // Runs the script without waiting for it.
  void asyncExecuteJavaScript(std::string script);

  static bool isSupported();
  static bool isWebViewSupported();

 private:
  lang::Ptr<WebViewImpl> m_impl;
};

}  // namespace pf
