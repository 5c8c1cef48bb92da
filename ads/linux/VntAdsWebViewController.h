#pragma once

// SDK-internal: games do not include this header.

#include <functional>
#include <memory>
#include <string>

#include "ads/WebView.h"
#include "ads/linux/DelayedCall.h"
#include "ads/linux/PlaceholderView.h"
#include "ads/linux/VntAdsAnimator.h"

namespace vnt {
namespace ads {

// Events of a web view controller, on the main thread.
class VntAdsWebViewControllerDelegate {
 public:
  virtual void onWebViewPageLoaded(bool loaded) = 0;
  virtual void onWebViewHidden() = 0;

 protected:
  ~VntAdsWebViewControllerDelegate() = default;
};

// The placeholder of a web ad: one centred line saying what kind of ad would be
// there and, for a full-screen ad, a close button "X" that appears 2 s after the ad
// is shown. Where nobody can press the button (no desktop), it is pressed as it
// appears.
class VntAdsWebView : public PlaceholderView {
 public:
  VntAdsWebView();
  ~VntAdsWebView() override;

  std::string const& onScreenText() const { return m_onScreenText; }
  void setOnScreenText(std::string const& text);

  // Makes the close button (once; a later call only changes its action). It is
  // not on the view until showCloseButton.
  void setCloseButton(std::function<void()> const& action);
  std::shared_ptr<PlaceholderButton> const& closeButton() const { return m_closeButton; }
  // The top-right corner of the view.
  void updateCloseButtonFrame();
  // Adds the button; without a desktop, presses it too.
  void showCloseButton();
  void showCloseButtonAfter(float seconds);
  void cancelShowCloseButton();

 protected:
  void drawRect() override;

 private:
  std::string m_onScreenText;
  std::shared_ptr<PlaceholderButton> m_closeButton;
  DelayedCall m_showCloseButton;
};

// The state of a placeholder web ad (shown or not, full screen or banner) and its
// presentation. Main thread only. Shared: queued work holds it until it ran.
class VntAdsWebViewController : public std::enable_shared_from_this<VntAdsWebViewController> {
 public:
  // initWithDelegate. The delegate is not owned.
  static std::shared_ptr<VntAdsWebViewController> create(std::weak_ptr<VntAdsWebViewControllerDelegate> const& delegate);
  ~VntAdsWebViewController();
  VntAdsWebViewController(VntAdsWebViewController const&) = delete;
  VntAdsWebViewController& operator=(VntAdsWebViewController const&) = delete;

  void load();
  void present();
  // Also the close button's action.
  void dismiss();
  // Top-left coordinates, y downwards; makes the ad a banner for good.
  void setGeometry(int x, int y, int width, int height);

  void setAdsAnimator(std::shared_ptr<VntAdsAnimator> const& animator) { m_adsAnimator = animator; }
  std::shared_ptr<VntAdsAnimator> const& adsAnimator() const { return m_adsAnimator; }
  void setDelegate(std::weak_ptr<VntAdsWebViewControllerDelegate> const& delegate) { m_delegate = delegate; }

  std::shared_ptr<VntAdsWebView> const& view() const { return m_view; }
  bool visible() const { return m_visible; }
  bool fullscreen() const { return m_fullscreen; }

 private:
  explicit VntAdsWebViewController(std::weak_ptr<VntAdsWebViewControllerDelegate> const& delegate);
  void notifyHidden();

  std::shared_ptr<VntAdsAnimator> m_adsAnimator;
  std::weak_ptr<VntAdsWebViewControllerDelegate> m_delegate;
  std::shared_ptr<VntAdsWebView> const m_view;
  bool m_visible = false;
  bool m_fullscreen = true;
};

// Takes the controller's events on the main thread and posts the listener calls
// for the host's thread. A posted call holds this delegate weakly: once the web
// view (its owner) is gone, the call reaches nobody.
class VntAdsWebViewControllerDelegateImpl : public VntAdsWebViewControllerDelegate,
                                            public std::enable_shared_from_this<VntAdsWebViewControllerDelegateImpl> {
 public:
  // initWithInterface: `view` owns this delegate through its implementation.
  explicit VntAdsWebViewControllerDelegateImpl(WebView& view) : m_interface(view) {}

  void setListener(WebView::Listener* listener) { m_listener = listener; }
  WebView::Listener* listener() const { return m_listener; }

  void onWebViewPageLoaded(bool loaded) override;
  void onWebViewHidden() override;

 private:
  WebView& m_interface;
  WebView::Listener* m_listener = nullptr;
};

}  // namespace ads
}  // namespace vnt
