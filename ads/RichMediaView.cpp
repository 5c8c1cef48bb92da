/*
 * Shows banner, expandable and interstitial ads in a web view. load picks the page form from the
 * content type and starts the web view, whose callbacks then drive the state: a finished page
 * allows show, and a hidden page ends the display. The loaded, loading and visible flags tie these
 * steps together, while the display count decides when an ad is used up and must be loaded again.
 * Clicks and impressions go out as signals to the listener, with the ad's own tracking links added
 * when tracking is on.
 */
#include "ads/RichMediaView.h"

#include <exception>

#include "ads/Utils.h"
#include "lang/Log.h"
#include "util/JSON.h"

namespace vnt {
namespace ads {

namespace {
char const* const TAG = "Ads/RichMediaView";
}

// Tests whether the first mention of mraid.js lies inside a script tag after a src attribute. In
// <script src="mraid.js"> the tag starts at 0, src at 8 and the name at 13; 8 is below 13 - 4 and
// the closing bracket comes later, so the answer is true.
bool isMraid(std::string const& content) {
  size_t const script = content.find("mraid.js");
  if (script == std::string::npos) return false;
  size_t const tag = content.rfind('<', script);
  if (tag == std::string::npos) return false;
  if (content.compare(tag + 1, 6, "script") != 0) return false;
  // Starts 8 characters on, past "<script" and the one character that separates it from its
  // attributes.
  size_t const src = content.find("src", tag + 8);
  // The positions are unsigned, so script < 4 is tested before the subtraction, which would
  // otherwise wrap to a huge value. The distance leaves room for src, the equals sign and a quote.
  if (src == std::string::npos || script < 4 || src >= script - 4) return false;
  size_t const end = content.find('>', tag);
  // A bracket before the name means the tag had already closed and the name is only text after it;
  // a tag with no closing bracket at all still counts.
  return end == std::string::npos || end > script;
}

std::string generateInlineImage(std::string const& imageUrl, std::string const& link) {
  return "<a href=\"" + link + "\" target=\"_blank\"><img src=\"" + imageUrl + "\"/></a>";
}

// Percentage heights resolve against the parent element, so a centred page needs full size on html
// and body as well as on the table; otherwise the table would shrink to its content and could not
// centre it vertically.
std::string RichMediaView::generateHtmlPage(std::string const& content, bool centred) {
  char const* const fullSize = "height:100%;width:100%;";
  std::string page = "<html><head><style type=\"text/css\">html{";
  if (centred) page += fullSize;
  page += "margin:0;padding:0;border:0;}body{";
  if (centred) page += fullSize;
  page +=
      "margin:0;padding:0;border:0;-webkit-user-select:none;-webkit-touch-callout:none;"
      "-webkit-tap-highlight-color: rgba(0,0,0,0);}</style></head><body>";
  if (centred) {
    page +=
        "<table style='height:100%;width:100%;margin:0;padding:0;border:0'><tr><td "
        "style='vertical-align:middle;text-align:center'>";
  }
  page += content;
  if (centred) page += "</td></tr></table>";
  page += "</body></html>";
  return page;
}

RichMediaView::RichMediaView(ViewListener* listener, int x, int y, int width, int height, float scale)
    : View(listener), m_x(x), m_y(y), m_width(width), m_height(height), m_scale(scale) {
  initCanHandler<RichMediaView>();
}

RichMediaView::~RichMediaView() = default;

bool RichMediaView::canHandle(Properties const& properties) {
  std::string const adType = property(properties, "adType");
  std::string const contentType = property(properties, "contentType");
  return property(properties, "type") == "ad" &&
         (adType == "banner" || adType == "expandable" || adType == "interstitial") &&
         (contentType == "rich-media" || contentType == "image" || contentType == "inline-rich-media");
}

void RichMediaView::load(Properties const& properties) {
  std::string const contentType = property(properties, "contentType");
  std::string const content = property(properties, "content");
  // Leaves before any field changes, so an incomplete ad does not disturb the one already loaded.
  if (contentType.empty() || content.empty()) return;
  m_interstitial = property(properties, "adType") == "interstitial";
  // The web view is kept across loads, and its geometry and scale are set only when it is made;
  // after reset the next load makes a new one.
  if (!m_webView) {
    m_webView = new WebView;
    m_webView->setListener(this);
    if (!m_interstitial) {
      m_webView->setGeometry(m_x, m_y, m_width, m_height);
      if (m_scale != 1.0f) m_webView->setScale(m_scale);
    }
  }
  if (properties.count("uiProperties")) m_webView->setUIProperties(property(properties, "uiProperties"));
  m_loaded = false;
  m_loading = true;
  m_track = property(properties, "track") == "true";
  // Each load gives the ad a fresh allowance of displays.
  m_displayCount = 0;
  m_displayLimit = utils::stringToInt(property(properties, "adDisplayTimes"));
  std::string const standard = properties.count("richMediaStandard") ? property(properties, "richMediaStandard") : "html";
  m_webView->setRichMediaStandard(standard);
  m_contentType = contentType;
  if (contentType == "inline-rich-media") {
    LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Loading inline-rich-media");
    // Only interstitials are centred: plain html ones, and mraid ones whose content does not pull
    // in mraid.js. An mraid page with the script, or a banner, keeps its own layout.
    bool const centred = m_interstitial && (standard == "html" || (standard == "mraid" && !isMraid(content)));
    m_page = generateHtmlPage(content, centred);
    m_webView->loadHTML(m_page);
  } else {
    // For these types m_page holds the address, not the markup, and serves the log lines of the
    // callbacks.
    m_page = content;
    LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Loading url: %s", content.c_str());
    if (contentType == "image") {
      m_webView->loadHTML(generateHtmlPage(generateInlineImage(content, property(properties, "link")), m_interstitial));
    } else {
      m_webView->load(content);
    }
  }
  if (!properties.count("trackingLinks")) return;
  // Bad tracking data is logged without stopping the load started above; links read before the
  // error stay in use.
  try {
    util::JSON links;
    links.parse(property(properties, "trackingLinks"));
    if (links.has("impression")) {
      for (util::JSON const& link : links.getArray("impression")) m_impressionLinks.push_back(link.getString());
    }
    if (links.has("click")) {
      for (util::JSON const& link : links.getArray("click")) m_clickLinks.push_back(link.getString());
    }
  } catch (std::exception const& e) {
    LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "Error parsing tracking links: %s", e.what());
  }
}

bool RichMediaView::show() {
  if (!m_webView || !m_loaded || m_visible) return false;
  // A limit of 0 means no limit. With a limit of 2, counts 0 and 1 pass and the third call is
  // refused.
  if (m_displayLimit != 0 && m_displayCount >= m_displayLimit) return false;
  m_visible = true;
  if (!m_interstitial) signalSizeChange(m_width, m_height);
  m_webView->show();
  signalStateChange(Ads::SHOWN);
  ++m_displayCount;
  if (m_track) {
    signalImpression(std::string());
    for (std::string const& link : m_impressionLinks) signalTracking(link);
  }
  return true;
}

bool RichMediaView::hide() {
  // Rich-media interstitials cannot be hidden from outside; image ones can.
  if (m_interstitial && m_contentType != "image") return false;
  // m_visible stays true until the web view reports back through onWebViewHidden. With nothing on
  // screen the call still returns true.
  if (m_webView && m_visible) m_webView->hide(true);
  return true;
}

void RichMediaView::reset() {
  m_page.clear();
  m_contentType.clear();
  // Without a web view show refuses, so the ad needs a new load before it can appear again.
  m_webView = nullptr;
  m_loaded = false;
  m_loading = false;
  m_displayCount = 0;
  m_impressionLinks.clear();
  m_clickLinks.clear();
}

void RichMediaView::onWebViewPageLoaded(WebView&, bool success) {
  // Only the first result after load counts; later page loads in the same web view change nothing.
  if (!m_loading) return;
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "%s %s", success ? "Loaded" : "Failed to load", m_page.c_str());
  m_loaded = success;
  m_loading = false;
  if (!success) {
    signalStateChange(Ads::FAILED);
  } else if (!m_visible) {
    // READY is left out when the page was reloaded while already on screen.
    signalStateChange(Ads::READY);
  }
}

void RichMediaView::onWebViewLinkClicked(WebView& webView, std::string const& url) {
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Link clicked: %s (%p)", url.c_str(), static_cast<void*>(&webView));
  if (url.empty()) return;
  if (m_track) {
    signalClick(std::string());
    // Sent before the hide below, because hiding can end in reset, which clears these links.
    for (std::string const& link : m_clickLinks) signalTracking(link);
  }
  // Goes to the web view directly, since hide() would refuse a rich-media interstitial. Banners
  // stay on screen after a click.
  if (m_interstitial) webView.hide(false);
  signalOpenUrl(url, false);
}

void RichMediaView::onVelkoTrackEvent(WebView&, std::string const& kind, std::string const& id) {
  // Events raised by the page carry their own id and are forwarded whatever m_track says; other
  // kinds are ignored.
  if (kind == "impression") {
    signalImpression(id);
  } else if (kind == "click") {
    signalClick(id);
  }
}

void RichMediaView::onWebViewExpanded(WebView&) {
  if (m_visible) signalStateChange(Ads::EXPANDED);
}

// Collapsing ends the display through hide, so the same refusal for rich-media interstitials
// applies.
void RichMediaView::onWebViewCollapsed(WebView&) { hide(); }

void RichMediaView::onWebViewHidden(WebView& webView) {
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Hid %s (%p)", m_page.c_str(), static_cast<void*>(&webView));
  // The web view may go with a reset here; it is not touched after.
  if (m_displayLimit > 0 && m_displayCount == m_displayLimit) reset();
  // show tests this flag, so it falls before HIDDEN is signalled. With a limit of 1 the first hide
  // has already reset the ad by now, while an unlimited ad stays loaded and can be shown again.
  m_visible = false;
  signalStateChange(Ads::HIDDEN);
  // Takes back the size that show reported, for the same non-interstitial ads.
  if (!m_interstitial) signalSizeChange(0, 0);
}

}  // namespace ads
}  // namespace vnt
