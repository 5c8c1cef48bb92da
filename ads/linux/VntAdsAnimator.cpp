#include "ads/linux/VntAdsAnimator.h"

#include "ads/linux/VntAdsUtils.h"

namespace vnt {
namespace ads {

namespace {

double const FADE_SECONDS = 0.5;
double const SLIDE_SECONDS = 1.0;

void moveToParent(std::shared_ptr<HeadlessView> const& view, std::shared_ptr<HeadlessView> const& parent) {
  if (view->superview() == parent) return;
  view->removeFromSuperview();
  if (parent) parent->addSubview(view);
}

}  // namespace

std::shared_ptr<VntAdsAnimator> VntAdsAnimatorFactory::animatorForString(std::string const& name) {
  if (name == "fade") return std::make_shared<VntAdsFadeAnimation>();
  if (name == "fade-in") return std::make_shared<VntAdsFadeInAnimation>();
  if (name == "vertical-slide") return std::make_shared<VntAdsVerticalSlideAnimation>();
  return nullptr;
}

void VntAdsAnimatorFactory::setAnimationCompletionBlock(std::function<void()> const& block, double seconds) {
  // No animation context here: the block runs when the animation's time is up.
  VntAdsUtils::dispatchAfter(seconds, block);
}

void VntAdsFadeAnimation::presentView(std::shared_ptr<HeadlessView> const& view,
                                      std::shared_ptr<HeadlessView> const& parent) {
  moveToParent(view, parent);
  // From 0.0, animated over FADE_SECONDS; the record holds the end value.
  view->setAlpha(1.0);
}

void VntAdsFadeAnimation::dismissView(std::shared_ptr<HeadlessView> const& view,
                                      std::function<void()> const& handler) {
  VntAdsAnimatorFactory::setAnimationCompletionBlock(
      [view, handler]() {
        view->removeFromSuperview();
        if (handler) handler();
      },
      FADE_SECONDS);
  view->setAlpha(0.0);  // animated over FADE_SECONDS; the record holds the end value
}

void VntAdsFadeInAnimation::dismissView(std::shared_ptr<HeadlessView> const& view,
                                        std::function<void()> const& handler) {
  view->setAlpha(0.0);
  view->removeFromSuperview();
  if (handler) handler();
}

void VntAdsVerticalSlideAnimation::presentView(std::shared_ptr<HeadlessView> const& view,
                                               std::shared_ptr<HeadlessView> const& parent) {
  Rect const frame = view->frame();
  Rect above = frame;
  above.y = VntAdsUtils::mainViewHeight();
  view->setFrame(above);
  moveToParent(view, parent);
  view->setHidden(false);
  view->setFrame(frame);  // animated over SLIDE_SECONDS
}

void VntAdsVerticalSlideAnimation::dismissView(std::shared_ptr<HeadlessView> const& view,
                                               std::function<void()> const& handler) {
  Rect const frame = view->frame();
  Rect above = frame;
  above.y = VntAdsUtils::mainViewHeight();
  VntAdsAnimatorFactory::setAnimationCompletionBlock(
      [view, handler, frame]() {
        if (handler) handler();
        VntAdsUtils::dispatchAsync([view, frame]() {
          view->setFrame(frame);
          view->setHidden(true);
        });
      },
      SLIDE_SECONDS);
  view->setFrame(above);  // animated over SLIDE_SECONDS
}

}  // namespace ads
}  // namespace vnt
