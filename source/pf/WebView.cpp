/*
 * Joins web views to their platform and to their listeners. WebView forwards its calls to an
 * implementation that the current web view platform creates in the constructor. In the other
 * direction, an implementation calls the listener methods without a view argument, and these add
 * the stored view and call the overload that takes one. A listener therefore has to be attached
 * through WebView::setListener() before events reach it.
 */
#include "pf/WebView.h"

#include "lang/Assert.h"
#include "pf/PlatformSeam.h"
#include "pf/WebViewImpl.h"

namespace pf {

void WebViewListener::onWebViewPageLoaded(bool ok, std::string const& url) {
  LANG_ASSERT(m_webView);
  onWebViewPageLoaded(ok, url, *m_webView);
}

// The listener's answer goes back to the implementation unchanged.
int WebViewListener::onWebViewLinkClicked(std::string const& url) {
  LANG_ASSERT(m_webView);
  return onWebViewLinkClicked(url, *m_webView);
}

void WebViewListener::onWebViewCallFromJavaScript(std::string const& call) {
  LANG_ASSERT(m_webView);
  onWebViewCallFromJavaScript(call, *m_webView);
}

// Empty bodies here and below let a listener that does not follow loading progress leave them out.
void WebViewListener::onWebViewLoadStarted(std::string const&, WebView&) {}

void WebViewListener::onWebViewPageCommitted(std::string const&, WebView&) {}

void WebViewListener::onWebViewLoadStarted(std::string const& url) {
  LANG_ASSERT(m_webView);
  onWebViewLoadStarted(url, *m_webView);
}

void WebViewListener::onWebViewPageCommitted(std::string const& url) {
  LANG_ASSERT(m_webView);
  onWebViewPageCommitted(url, *m_webView);
}

WebViewImpl::~WebViewImpl() = default;

WebView::WebView(int x, int y, int width, int height, bool flag)
    : m_impl(webViewPlatform().createWebView(x, y, width, height, flag)) {
  // A platform must not return null: the methods below use m_impl without a test.
  LANG_ASSERT(m_impl);
}

WebView::~WebView() = default;

// The listener may be called before this returns, as the inert view does with its failed load, so
// set the listener first.
void WebView::loadUrl(std::string const& url) { m_impl->loadUrl(url); }
void WebView::loadLocalUrl(std::string const& url) { m_impl->loadLocalUrl(url); }
void WebView::reload() { m_impl->reload(); }
void WebView::show() { m_impl->show(); }
void WebView::hide() { m_impl->hide(); }
void WebView::setPosition(int x, int y) { m_impl->setPosition(x, y); }
void WebView::setSize(int width, int height) { m_impl->setSize(width, height); }
void WebView::disableAndroidHardwareAcceleration() { m_impl->disableAndroidHardwareAcceleration(); }

void WebView::setListener(WebViewListener* listener) {
  // The listener gets its view before the implementation gets the listener, so the first event
  // already finds m_webView set. Null is passed on and leaves no listener.
  if (listener) listener->setWebViewInstance(this);
  m_impl->setListener(listener);
}

WebViewListener* WebView::getListener() const { return m_impl->getListener(); }
util::JSON WebView::executeJavaScript(std::string script) { return m_impl->executeJavaScript(script); }
void WebView::asyncExecuteJavaScript(std::string script) { m_impl->asyncExecuteJavaScript(script); }

bool WebView::isSupported() { return webViewPlatform().isSupported(); }
bool WebView::isWebViewSupported() { return isSupported(); }

}  // namespace pf
