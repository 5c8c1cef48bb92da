#pragma once

// SDK-internal: games do not include this header.

#include <string>
#include <vector>

#include "ads/View.h"
#include "ads/WebView.h"
#include "lang/Ptr.h"

namespace vnt {
namespace ads {

// Banner, expandable and interstitial ads whose content is a web page, an HTML
// fragment (plain or MRAID) or one image, shown in the ads web view. Counts
// displays against the ad's limit and raises its impressions, clicks and tracking
// links. Banners sit at the rectangle the factory worked out (pixels).
class RichMediaView : public View, public WebView::Listener {
 public:
  RichMediaView(ViewListener* listener, int x, int y, int width, int height, float scale);
  ~RichMediaView() override;

  // "type" "ad", "adType" "banner", "expandable" or "interstitial", "contentType"
  // "rich-media", "image" or "inline-rich-media".
  static bool canHandle(Properties const& properties);
  // The page that wraps a fragment or an image; `centred` centres it in a
  // full-size table. The content goes in unchanged.
  static std::string generateHtmlPage(std::string const& content, bool centred);

  void load(Properties const& properties) override;
  bool show() override;
  // An interstitial with HTML content refuses: only its own page closes it.
  bool hide() override;
  bool isVisible() const override { return m_visible; }
  void reset() override;
  bool isLoading() const override { return m_loading; }

  void onWebViewPageLoaded(WebView& webView, bool success) override;
  void onWebViewLinkClicked(WebView& webView, std::string const& url) override;
  void onVelkoTrackEvent(WebView& webView, std::string const& kind, std::string const& id) override;
  void onWebViewExpanded(WebView& webView) override;
  void onWebViewCollapsed(WebView& webView) override;
  void onWebViewHidden(WebView& webView) override;

 private:
  lang::Ptr<WebView> m_webView;
  std::string m_page;
  std::string m_contentType;
  bool m_loaded = false;
  bool m_visible = false;
  bool m_loading = false;
  bool m_track = false;
  bool m_interstitial = false;
  int m_displayCount = 0;
  int m_displayLimit = 0;
  int const m_x;
  int const m_y;
  int const m_width;
  int const m_height;
  float const m_scale;
  std::vector<std::string> m_impressionLinks;
  std::vector<std::string> m_clickLinks;
};

// Whether an HTML fragment loads the MRAID script itself: a "<script" tag whose
// "src" names "mraid.js".
bool isMraid(std::string const& content);
// A link around the image that opens in a new window; both go in unchanged.
std::string generateInlineImage(std::string const& imageUrl, std::string const& link);

}  // namespace ads
}  // namespace vnt
