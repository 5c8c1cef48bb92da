/*
 * Shows a placeholder in place of a web ad, either full screen with a close button or as a banner,
 * and reports when it is loaded and hidden. The controller holds the view: load sets the text and
 * the button's action, present puts the view up, dismiss takes it down. Its events go to a
 * delegate on the main thread, which posts them to the RUN queue for the listener. A full-screen
 * ad needs load before the close delay runs out, since showCloseButton does nothing until load has
 * made the button.
 */
#include "ads/linux/VntAdsWebViewController.h"

#include "ads/linux/VntAdsUtils.h"
#include "lang/EventQueue.h"

namespace vnt {
namespace ads {

namespace {

char const* const INTERSTITIAL_TEXT = "This is a static or a rich-media interstitial";
char const* const BANNER_TEXT = "This is a some kind of banner";
float const CLOSE_BUTTON_DELAY = 2.0f;
double const CLOSE_BUTTON_WIDTH = 35;
double const CLOSE_BUTTON_HEIGHT = 39;

}  // namespace

// ---------------------------------------------------------------- VntAdsWebView

VntAdsWebView::VntAdsWebView() : PlaceholderView(Rect(), "VntAdsWebView") {}

VntAdsWebView::~VntAdsWebView() {
  m_showCloseButton.cancel();
  // The button is a shared object that can outlive the view, so it is taken off explicitly.
  if (m_closeButton) m_closeButton->removeFromSuperview();
}

// The text is stored before display(), because drawRect reads m_onScreenText.
void VntAdsWebView::setOnScreenText(std::string const& text) {
  m_onScreenText = text;
  display();
}

void VntAdsWebView::setCloseButton(std::function<void()> const& action) {
  // One button per view, whatever the number of full-screen loads.
  if (m_closeButton) {
    m_closeButton->setAction(action);
    return;
  }
  m_closeButton = std::make_shared<PlaceholderButton>("X", 32, action);
}

void VntAdsWebView::updateCloseButtonFrame() {
  if (!m_closeButton) return;
  // The view's y axis points up, so the top edge lies at the full height: an 800 by 600 view puts
  // the button at x 765, y 561.
  Rect const b = bounds();
  m_closeButton->setFrame(
      Rect{b.width - CLOSE_BUTTON_WIDTH, b.height - CLOSE_BUTTON_HEIGHT, CLOSE_BUTTON_WIDTH, CLOSE_BUTTON_HEIGHT});
}

void VntAdsWebView::showCloseButton() {
  if (!m_closeButton) return;
  addSubview(m_closeButton);
  // Where nobody can press it, the ad closes as if it were pressed: a full-screen
  // ad that the ad system may not hide would otherwise hold the screen for good.
  if (!VntAdsUtils::onDesktop()) m_closeButton->press();
}

void VntAdsWebView::showCloseButtonAfter(float seconds) {
  // The pending call holds the view, as a delayed perform holds its target.
  std::shared_ptr<VntAdsWebView> self = std::static_pointer_cast<VntAdsWebView>(shared_from_this());
  // Whoever drops the view before the delay is over has to cancel the call, as the controller's
  // destructor does; otherwise the view lives on until the call has run.
  m_showCloseButton.schedule(seconds, [self]() { self->showCloseButton(); });
}

void VntAdsWebView::cancelShowCloseButton() { m_showCloseButton.cancel(); }

void VntAdsWebView::drawRect() { setDrawn(m_onScreenText, adTextFontSize(bounds().width)); }

// ---------------------------------------------------------------- VntAdsWebViewController

std::shared_ptr<VntAdsWebViewController> VntAdsWebViewController::create(
    std::weak_ptr<VntAdsWebViewControllerDelegate> const& delegate) {
  return std::shared_ptr<VntAdsWebViewController>(new VntAdsWebViewController(delegate));
}

VntAdsWebViewController::VntAdsWebViewController(std::weak_ptr<VntAdsWebViewControllerDelegate> const& delegate)
    : m_delegate(delegate), m_view(std::make_shared<VntAdsWebView>()) {}

VntAdsWebViewController::~VntAdsWebViewController() {
  // Without the cancel, the pending call would keep the view alive and still bring up the button
  // after the controller is gone.
  m_view->cancelShowCloseButton();
  m_view->removeFromSuperview();
}

// Fetches nothing: it picks the text by m_fullscreen and reports success at once. A geometry set
// after load therefore changes the text only at the next load.
void VntAdsWebViewController::load() {
  if (m_fullscreen) {
    m_view->setOnScreenText(INTERSTITIAL_TEXT);
    // The button's target is not retained: a press after the controller went does nothing.
    std::weak_ptr<VntAdsWebViewController> weakSelf = weak_from_this();
    m_view->setCloseButton([weakSelf]() {
      if (std::shared_ptr<VntAdsWebViewController> self = weakSelf.lock()) self->dismiss();
    });
  } else {
    m_view->setOnScreenText(BANNER_TEXT);
  }
  if (std::shared_ptr<VntAdsWebViewControllerDelegate> delegate = m_delegate.lock()) {
    delegate->onWebViewPageLoaded(true);
  }
}

void VntAdsWebViewController::present() {
  // A present while the ad is visible is ignored, so it does not restart the close button's delay.
  if (m_visible) return;
  // A dismiss still animating ends here, reported, before the view comes back.
  m_view->finishAnimation();
  std::shared_ptr<PlaceholderView> mainView = VntAdsUtils::mainView();
  if (m_fullscreen) {
    m_view->setFrame(mainView ? mainView->bounds() : Rect());
    // Has to follow setFrame, as the corner is computed from the new bounds.
    m_view->updateCloseButtonFrame();
    m_view->showCloseButtonAfter(CLOSE_BUTTON_DELAY);
  }
  // A banner keeps the frame given by setGeometry. With neither an animator nor a main view
  // nothing is attached, but the ad still counts as visible and a later dismiss reports it hidden.
  if (m_adsAnimator) {
    m_adsAnimator->presentView(m_view, mainView);
  } else if (mainView) {
    m_view->setHidden(false);
    mainView->addSubview(m_view);
  }
  m_visible = true;
}

void VntAdsWebViewController::dismiss() {
  // Ignoring a dismiss while hidden keeps a second call, such as a late button press, from
  // reporting the same hiding twice.
  if (!m_visible) return;
  // A dismiss before the delay is over has to stop the call, or the button would be added to a
  // view already taken down.
  m_view->cancelShowCloseButton();
  if (m_adsAnimator) {
    // The callback holds the controller, so the end of the animation can still be reported when
    // the owner lets go of the controller meanwhile.
    std::shared_ptr<VntAdsWebViewController> self = shared_from_this();
    m_adsAnimator->dismissView(m_view, [self]() { self->notifyHidden(); });
  } else {
    m_view->removeFromSuperview();
    notifyHidden();
  }
  m_visible = false;
}

void VntAdsWebViewController::notifyHidden() {
  if (std::shared_ptr<VntAdsWebViewControllerDelegate> delegate = m_delegate.lock()) delegate->onWebViewHidden();
}

void VntAdsWebViewController::setGeometry(int x, int y, int width, int height) {
  // Top-left coordinates, y downwards, to the main view's bottom-left ones.
  int const bottom = y + height;
  m_view->setFrame(Rect{static_cast<double>(x), VntAdsUtils::mainViewHeight() - bottom, static_cast<double>(width),
                        static_cast<double>(height)});
  m_fullscreen = false;
}

// ---------------------------------------------------------------- VntAdsWebViewControllerDelegateImpl

void VntAdsWebViewControllerDelegateImpl::onWebViewPageLoaded(bool loaded) {
  // The listener is read when the posted call runs, not when it is posted, so a listener replaced
  // or cleared in between takes effect.
  std::weak_ptr<VntAdsWebViewControllerDelegateImpl> weakSelf = weak_from_this();
  lang::event::post(lang::event::RUN, [weakSelf, loaded]() {
    std::shared_ptr<VntAdsWebViewControllerDelegateImpl> self = weakSelf.lock();
    if (self && self->m_listener) self->m_listener->onWebViewPageLoaded(self->m_interface, loaded);
  });
}

void VntAdsWebViewControllerDelegateImpl::onWebViewHidden() {
  std::weak_ptr<VntAdsWebViewControllerDelegateImpl> weakSelf = weak_from_this();
  lang::event::post(lang::event::RUN, [weakSelf]() {
    std::shared_ptr<VntAdsWebViewControllerDelegateImpl> self = weakSelf.lock();
    if (self && self->m_listener) self->m_listener->onWebViewHidden(self->m_interface);
  });
}

}  // namespace ads
}  // namespace vnt
