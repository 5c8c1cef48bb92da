#include <exception>
#include <memory>

#include "ads/WebViewImpl.h"
#include "ads/linux/VntAdsUtils.h"
#include "ads/linux/VntAdsWebViewController.h"
#include "lang/Log.h"
#include "util/JSON.h"

namespace vnt {
namespace ads {

namespace {

char const* const TAG = "WebView::Impl";

// The web view: the placeholder of VntAdsWebViewController, which loads every page
// at once and is drawn in the main window (VntAdsUtils). Disabled, it makes nothing
// and ignores every call.
class PlaceholderWebView : public WebView::Impl {
 public:
  explicit PlaceholderWebView(WebView& owner) {
    if (VntAdsUtils::shouldBeDisabled()) {
      LANG_LOG(TAG, lang::log::PRIORITY_WARNING, "Unfortunately ads implementation is disabled in this environment");
      return;
    }
    VntAdsUtils::runOnUIThread([this, &owner]() {
      m_delegate = std::make_shared<VntAdsWebViewControllerDelegateImpl>(owner);
      m_controller = VntAdsWebViewController::create(m_delegate);
    });
  }

  ~PlaceholderWebView() override {
    VntAdsUtils::runOnUIThread([this]() {
      // Work still queued on the controller keeps it a while; it reports to nobody.
      if (m_controller) m_controller->setDelegate(std::weak_ptr<VntAdsWebViewControllerDelegate>());
      m_delegate.reset();
      m_controller.reset();
    });
  }

  void setGeometry(int x, int y, int width, int height) override {
    if (!m_controller) return;
    std::shared_ptr<VntAdsWebViewController> controller = m_controller;
    VntAdsUtils::runOnUIThreadAsync([controller, x, y, width, height]() { controller->setGeometry(x, y, width, height); });
  }

  void setScale(float) override {}

  void setUIProperties(std::string const& json) override {
    if (!m_controller) return;
    try {
      util::JSON properties;
      properties.parse(json);
      if (!properties.isObject() || !properties.has("animation")) return;
      std::shared_ptr<VntAdsAnimator> animator = VntAdsAnimatorFactory::animatorForString(properties.getString("animation"));
      if (!animator) return;
      std::shared_ptr<VntAdsWebViewController> controller = m_controller;
      VntAdsUtils::dispatchAsync([controller, animator]() { controller->setAdsAnimator(animator); });
    } catch (std::exception const& e) {
      LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "%s", e.what());
    }
  }

  void setRichMediaStandard(std::string const&) override {}

  void load(std::string const&) override { perform(&VntAdsWebViewController::load); }
  void loadHTML(std::string const&) override { perform(&VntAdsWebViewController::load); }
  void reload() override {}
  void show() override { perform(&VntAdsWebViewController::present); }
  void hide(bool) override { perform(&VntAdsWebViewController::dismiss); }

  void setListener(WebView::Listener* listener) override {
    if (!listener || !m_delegate) return;
    std::shared_ptr<VntAdsWebViewControllerDelegateImpl> delegate = m_delegate;
    VntAdsUtils::runOnUIThreadAsync([delegate, listener]() { delegate->setListener(listener); });
  }

  void asyncExecuteJavaScript(std::string const&) override {}

 private:
  // Queued for the main thread even from it; the queued call holds the controller.
  void perform(void (VntAdsWebViewController::*method)()) {
    if (!m_controller) return;
    std::shared_ptr<VntAdsWebViewController> controller = m_controller;
    VntAdsUtils::dispatchAsync([controller, method]() { (controller.get()->*method)(); });
  }

  std::shared_ptr<VntAdsWebViewController> m_controller;          // null when disabled
  std::shared_ptr<VntAdsWebViewControllerDelegateImpl> m_delegate;  // null when disabled
};

}  // namespace

WebView::Impl* WebView::Impl::create(WebView& owner) { return new PlaceholderWebView(owner); }

}  // namespace ads
}  // namespace vnt
