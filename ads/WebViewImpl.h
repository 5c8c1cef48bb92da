#pragma once

// SDK-internal: games do not include this header.

#include <functional>
#include <string>

#include "ads/WebView.h"

namespace vnt {
namespace ads {

// What a platform layer supplies behind vnt::ads::WebView. The platform defines
// `create`; its implementation reports to the owner's listener through posted
// calls that check the implementation is still alive when they run.
class WebView::Impl : public lang::Object {
 public:
  // A new implementation for `owner`, which holds it and outlives it.
  static Impl* create(WebView& owner);

  virtual void setGeometry(int x, int y, int width, int height) = 0;
  virtual void setScale(float scale) = 0;
  virtual void setUIProperties(std::string const& json) = 0;
  virtual void setRichMediaStandard(std::string const& standard) = 0;
  virtual void load(std::string const& url) = 0;
  virtual void loadHTML(std::string const& html) = 0;
  virtual void reload() = 0;
  virtual void show() = 0;
  virtual void hide(bool animated) = 0;
  virtual void setListener(Listener* listener) = 0;
  virtual void asyncExecuteJavaScript(std::string const& script) = 0;
};

namespace detail {
// Test seam: while set, new WebViews take their implementation from `factory`
// instead of the platform's. Host's thread.
void setWebViewImplFactory(std::function<WebView::Impl*(WebView&)> const& factory);
}  // namespace detail

}  // namespace ads
}  // namespace vnt
