#pragma once

#include <string>

#include "lang/Object.h"
#include "pf/WebView.h"

namespace pf {

// The platform's web view, one per platform, chosen at build time (this one is
// defined in dummy/).
class WebViewImpl : public lang::Object {
 public:
  WebViewImpl(int x, int y, int width, int height, bool flag);
  ~WebViewImpl() override;

  void loadUrl(std::string const& url);
  void loadLocalUrl(std::string const& url);
  void reload();
  void show();
  void hide();
  void setPosition(int x, int y);
  void setSize(int width, int height);
  void disableAndroidHardwareAcceleration();
  void setListener(WebViewListener* listener);
  WebViewListener* getListener() const;
  util::JSON executeJavaScript(std::string const& script);
  void asyncExecuteJavaScript(std::string const& script);

  static bool isSupported();

 private:
  WebViewListener* m_listener;  // not owned
};

}  // namespace pf
