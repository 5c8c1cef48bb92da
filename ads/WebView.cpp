/*
 * Passes each call of a WebView straight to the implementation chosen when the view was
 * constructed. That is the installed factory's product, or the platform's when no factory is set.
 */
#include "ads/WebView.h"

#include "ads/WebViewImpl.h"

namespace vnt {
namespace ads {

namespace {
// A function-local static is built on first use, so the setter works even during static
// initialisation.
std::function<WebView::Impl*(WebView&)>& implFactory() {
  static std::function<WebView::Impl*(WebView&)> s_factory;
  return s_factory;
}
}  // namespace

void detail::setWebViewImplFactory(std::function<WebView::Impl*(WebView&)> const& factory) { implFactory() = factory; }

// The factory receives a view whose m_impl is not set yet, so it may keep the reference but must
// not call the view's operations.
WebView::WebView() : m_impl(implFactory() ? implFactory()(*this) : Impl::create(*this)) {}
WebView::~WebView() = default;

void WebView::setGeometry(int x, int y, int width, int height) { m_impl->setGeometry(x, y, width, height); }
void WebView::setScale(float scale) { m_impl->setScale(scale); }
void WebView::setUIProperties(std::string const& json) { m_impl->setUIProperties(json); }
void WebView::setRichMediaStandard(std::string const& standard) { m_impl->setRichMediaStandard(standard); }
void WebView::load(std::string const& url) { m_impl->load(url); }
void WebView::loadHTML(std::string const& html) { m_impl->loadHTML(html); }
void WebView::reload() { m_impl->reload(); }
void WebView::show() { m_impl->show(); }
void WebView::hide(bool animated) { m_impl->hide(animated); }
void WebView::setListener(Listener* listener) { m_impl->setListener(listener); }
void WebView::asyncExecuteJavaScript(std::string const& script) { m_impl->asyncExecuteJavaScript(script); }

}  // namespace ads
}  // namespace vnt
