// The inert web view: shows nothing, runs no script, and answers every load with a
// failed load at once, so that callers take their failure path.
#include "source/pf/WebViewImpl.h"

namespace pf {

WebViewImpl::WebViewImpl(int, int, int, int, bool) : m_listener(nullptr) {}

WebViewImpl::~WebViewImpl() = default;

void WebViewImpl::loadUrl(std::string const&) {
  if (m_listener) m_listener->onWebViewPageLoaded(false, "");
}
void WebViewImpl::loadLocalUrl(std::string const&) {
  if (m_listener) m_listener->onWebViewPageLoaded(false, "");
}
void WebViewImpl::reload() {
  if (m_listener) m_listener->onWebViewPageLoaded(false, "");
}

void WebViewImpl::show() {}
void WebViewImpl::hide() {}
void WebViewImpl::setPosition(int, int) {}
void WebViewImpl::setSize(int, int) {}
void WebViewImpl::disableAndroidHardwareAcceleration() {}

void WebViewImpl::setListener(WebViewListener* listener) { m_listener = listener; }
WebViewListener* WebViewImpl::getListener() const { return m_listener; }

util::JSON WebViewImpl::executeJavaScript(std::string const&) { return util::JSON(); }
void WebViewImpl::asyncExecuteJavaScript(std::string const&) {}

bool WebViewImpl::isSupported() { return false; }

}  // namespace pf
