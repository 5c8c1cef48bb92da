#pragma once

// SDK-internal: games do not include this header.

#include <string>

#include "lang/Object.h"
#include "lang/Ptr.h"

namespace vnt {
namespace ads {

// The web view that shows HTML and rich-media ads. It forwards every operation to
// the platform's WebView::Impl (ads/WebViewImpl.h). Host's thread only; listener
// calls arrive inside vnt::Application::update, never inside the call that caused
// them, and never after the view is gone.
class WebView : public lang::Object {
 public:
  // Not owned by the view; must outlive it or be replaced first.
  class Listener {
   public:
    // The page finished loading; true on success.
    virtual void onWebViewPageLoaded(WebView& view, bool success) = 0;
    virtual void onWebViewLinkClicked(WebView& view, std::string const& url) = 0;
    virtual void onVelkoTrackEvent(WebView& view, std::string const& kind, std::string const& id) = 0;
    virtual void onWebViewExpanded(WebView& view) = 0;
    virtual void onWebViewCollapsed(WebView& view) = 0;
    // The view has left the screen.
    virtual void onWebViewHidden(WebView& view) = 0;

   protected:
    ~Listener() = default;
  };

  class Impl;

  WebView();
  ~WebView() override;
  WebView(WebView const&) = delete;
  WebView& operator=(WebView const&) = delete;

  // Top-left corner and size in the main view, y growing downwards. A view that
  // never gets a geometry is full screen.
  void setGeometry(int x, int y, int width, int height);
  void setScale(float scale);
  // The ad's UI properties as JSON text ("animation").
  void setUIProperties(std::string const& json);
  void setRichMediaStandard(std::string const& standard);
  void load(std::string const& url);
  void loadHTML(std::string const& html);
  void reload();
  void show();
  void hide(bool animated);
  // A null listener is ignored: the one set before stays.
  void setListener(Listener* listener);
  void asyncExecuteJavaScript(std::string const& script);

 private:
  lang::Ptr<Impl> m_impl;
};

}  // namespace ads
}  // namespace vnt
