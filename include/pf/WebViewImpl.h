#pragma once

// SDK-internal: games do not include this header.

#include <string>

#include "lang/Object.h"
#include "pf/WebView.h"
#include "util/JSON.h"

namespace pf {

// The platform side of pf::WebView: one per facade, made by the installed web
// view platform (pf/PlatformSeam.h). It reports through the listener's
// view-carrying helpers (WebViewListener::onWebViewPageLoaded(ok, url) and its
// siblings), so every callback carries its facade.
class WebViewImpl : public lang::Object {
 public:
  WebViewImpl() : m_listener(nullptr) {}
  ~WebViewImpl() override;

  virtual void loadUrl(std::string const& url) = 0;
  virtual void loadLocalUrl(std::string const& url) = 0;
  virtual void reload() = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void setPosition(int x, int y) = 0;
  virtual void setSize(int width, int height) = 0;
  virtual void disableAndroidHardwareAcceleration() = 0;
  virtual util::JSON executeJavaScript(std::string const& script) = 0;
  virtual void asyncExecuteJavaScript(std::string const& script) = 0;

  // Null: no listener, none called from then on.
  void setListener(WebViewListener* listener) { m_listener = listener; }
  WebViewListener* getListener() const { return m_listener; }

 protected:
  WebViewListener* m_listener;  // not owned
};

}  // namespace pf
