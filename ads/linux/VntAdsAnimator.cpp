/*
 * Moves ad views on and off screen by driving PlaceholderView::animate, with one class for each
 * effect and a factory that picks it by name. Start values are set on the view before animate,
 * which saves them and then applies the final ones. What must follow the motion, such as leaving
 * the parent or telling the caller, sits in the completion.
 */
#include "ads/linux/VntAdsAnimator.h"

#include "ads/linux/VntAdsUtils.h"

namespace vnt {
namespace ads {

namespace {

double const FADE_SECONDS = 0.5;
double const SLIDE_SECONDS = 1.0;

void moveToParent(std::shared_ptr<PlaceholderView> const& view, std::shared_ptr<PlaceholderView> const& parent) {
  // A view already in this parent keeps its place among its siblings and is not redrawn.
  if (view->superview() == parent) return;
  view->removeFromSuperview();
  if (parent) parent->addSubview(view);
}

}  // namespace

std::shared_ptr<VntAdsAnimator> VntAdsAnimatorFactory::animatorForString(std::string const& name) {
  if (name == "fade") return std::make_shared<VntAdsFadeAnimation>();
  if (name == "fade-in") return std::make_shared<VntAdsFadeInAnimation>();
  if (name == "vertical-slide") return std::make_shared<VntAdsVerticalSlideAnimation>();
  // On null, setUIProperties leaves the controller's current animator as it is.
  return nullptr;
}

void VntAdsFadeAnimation::presentView(std::shared_ptr<PlaceholderView> const& view,
                                      std::shared_ptr<PlaceholderView> const& parent) {
  // Must come before moveToParent: the completion of a running fade-out removes the view, and
  // would otherwise take it out of the parent it had just joined.
  view->finishAnimation();
  moveToParent(view, parent);
  view->setAlpha(0.0);
  // Capturing by reference is enough here, as animate runs the changes before it returns.
  // Completions run later and capture the pointer by value.
  view->animate(FADE_SECONDS, [&view]() { view->setAlpha(1.0); }, nullptr);
}

void VntAdsFadeAnimation::dismissView(std::shared_ptr<PlaceholderView> const& view,
                                      std::function<void()> const& handler) {
  view->animate(
      FADE_SECONDS, [&view]() { view->setAlpha(0.0); },
      [view, handler]() {
        // Detached first, so the handler finds the view without a parent.
        view->removeFromSuperview();
        if (handler) handler();
      });
}

void VntAdsFadeInAnimation::dismissView(std::shared_ptr<PlaceholderView> const& view,
                                        std::function<void()> const& handler) {
  // Nothing is animated here, so the handler runs before dismissView returns.
  view->finishAnimation();
  view->setAlpha(0.0);
  view->removeFromSuperview();
  if (handler) handler();
}

void VntAdsVerticalSlideAnimation::presentView(std::shared_ptr<PlaceholderView> const& view,
                                               std::shared_ptr<PlaceholderView> const& parent) {
  view->finishAnimation();
  Rect const frame = view->frame();
  Rect above = frame;
  // The origin is at the bottom left, so in a main view 720 high y = 720 puts the view's lower
  // edge on the upper border, just out of sight.
  above.y = VntAdsUtils::mainViewHeight();
  view->setFrame(above);
  moveToParent(view, parent);
  view->animate(
      SLIDE_SECONDS,
      [&view, frame]() {
        view->setHidden(false);
        view->setFrame(frame);
      },
      nullptr);
}

void VntAdsVerticalSlideAnimation::dismissView(std::shared_ptr<PlaceholderView> const& view,
                                               std::function<void()> const& handler) {
  // Read before animate replaces it in the record. During a slide in, the record already holds the
  // resting frame, not the presented one.
  Rect const frame = view->frame();
  Rect above = frame;
  above.y = VntAdsUtils::mainViewHeight();
  view->animate(
      SLIDE_SECONDS, [&view, above]() { view->setFrame(above); },
      [view, handler, frame]() {
        if (handler) handler();
        // Back at its frame, hidden, in the next pass; unless it was presented
        // again meanwhile.
        uint64_t const animation = view->animationCount();
        VntAdsUtils::dispatchAsync([view, frame, animation]() {
          // animate raises the count: a block queued at count 2 does nothing if it finds 3.
          if (view->animationCount() != animation) return;
          view->setFrame(frame);
          view->setHidden(true);
        });
      });
}

}  // namespace ads
}  // namespace vnt
