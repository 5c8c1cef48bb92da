#include "ads/linux/VntAdsVideoPlayerController.h"

#include <cstdio>

#include "ads/linux/VntAdsUtils.h"
#include "lang/EventQueue.h"

namespace vnt {
namespace ads {

namespace {

int const COUNTDOWN_SECONDS = 5;
float const TICK_SECONDS = 1.0f;

}  // namespace

// ---------------------------------------------------------------- VntAdsVideoView

VntAdsVideoView::VntAdsVideoView(Rect const& frame) : PlaceholderView(frame, "VntAdsVideoView") {}

void VntAdsVideoView::drawRect() {
  char text[64];
  std::snprintf(text, sizeof text, "This video will end in %d second%c", m_timeLeft, m_timeLeft > 1 ? 's' : ' ');
  setDrawn(text, adTextFontSize(bounds().width));
}

// ---------------------------------------------------------------- VntAdsVideoPlayerController

std::shared_ptr<VntAdsVideoPlayerController> VntAdsVideoPlayerController::create(
    std::weak_ptr<VntAdsVideoPlayerControllerDelegate> const& delegate) {
  return std::shared_ptr<VntAdsVideoPlayerController>(new VntAdsVideoPlayerController(delegate));
}

VntAdsVideoPlayerController::VntAdsVideoPlayerController(
    std::weak_ptr<VntAdsVideoPlayerControllerDelegate> const& delegate)
    : m_delegate(delegate) {}

VntAdsVideoPlayerController::~VntAdsVideoPlayerController() {
  m_tick.cancel();
  if (m_view) m_view->removeFromSuperview();
}

void VntAdsVideoPlayerController::present() {
  // Only a running countdown keeps its view on screen: a view that a dismiss left
  // in its parent (hidden after a vertical slide, or still leaving) plays again.
  if (m_playing) return;
  std::shared_ptr<PlaceholderView> mainView = VntAdsUtils::mainView();
  // Made once, at the main view's size then; later presents keep that frame.
  if (!m_view) m_view = std::make_shared<VntAdsVideoView>(mainView ? mainView->bounds() : Rect());
  // A dismiss still animating ends here, reported, before the view comes back.
  m_view->finishAnimation();
  m_view->setTimeLeft(COUNTDOWN_SECONDS);
  m_view->display();
  if (m_adsAnimator) {
    m_adsAnimator->presentView(m_view, mainView);
  } else if (mainView) {
    m_view->setHidden(false);
    mainView->addSubview(m_view);
  }
  m_playing = true;
  scheduleTick();
}

void VntAdsVideoPlayerController::scheduleTick() {
  std::shared_ptr<VntAdsVideoPlayerController> self = shared_from_this();
  m_tick.schedule(TICK_SECONDS, [self]() { self->timerEvent(); });
}

void VntAdsVideoPlayerController::timerEvent() {
  m_view->setTimeLeft(m_view->timeLeft() - 1);
  if (m_view->timeLeft() < 1) {
    dismiss();
    return;
  }
  m_view->display();
  scheduleTick();
}

void VntAdsVideoPlayerController::dismiss() {
  if (!m_playing) return;
  m_tick.cancel();
  // Single precision: 20 per elapsed second, 100 after the whole countdown.
  float const percent = static_cast<float>(COUNTDOWN_SECONDS - m_view->timeLeft()) * 0.2f * 100.0f;
  if (m_adsAnimator) {
    // The animator decides where the view goes: a vertical slide leaves it hidden
    // in its parent.
    std::shared_ptr<VntAdsVideoPlayerController> self = shared_from_this();
    m_adsAnimator->dismissView(m_view, [self, percent]() { self->notifyEnded(percent); });
  } else {
    m_view->removeFromSuperview();
    notifyEnded(percent);
  }
  m_playing = false;
}

void VntAdsVideoPlayerController::notifyEnded(float percent) {
  if (std::shared_ptr<VntAdsVideoPlayerControllerDelegate> delegate = m_delegate.lock()) {
    delegate->onVideoEnded(percent, false);
  }
}

// ---------------------------------------------------------------- VntAdsVideoPlayerControllerDelegateImpl

void VntAdsVideoPlayerControllerDelegateImpl::onVideoEnded(float percent, bool failed) {
  std::weak_ptr<VntAdsVideoPlayerControllerDelegateImpl> weakSelf = weak_from_this();
  lang::event::post(lang::event::RUN, [weakSelf, percent, failed]() {
    std::shared_ptr<VntAdsVideoPlayerControllerDelegateImpl> self = weakSelf.lock();
    if (self && self->m_listener) self->m_listener->onVideoEnded(self->m_interface, failed, percent);
  });
}

}  // namespace ads
}  // namespace vnt
