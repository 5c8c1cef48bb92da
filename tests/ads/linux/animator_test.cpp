/*
 * Checks the ad animators: which names the factory knows, and how each animator shows and
 * dismisses a view. The tests move the update clock in 125 ms frames and compare two states of the
 * view: alpha and frame, which take their final value at once, and presentedAlpha and
 * presentedFrame, which move there as time passes. The dismiss handler and the view's place in its
 * parent tell when a dismiss has ended.
 */
#include <memory>
#include <string>
#include <typeinfo>

#include <gtest/gtest.h>

#include "ads/linux/VntAdsAnimator.h"
#include "linux/AdPlatformFixture.h"

namespace {

using vnt::ads::PlaceholderView;
using vnt::ads::Rect;
using vnt::ads::VntAdsAnimator;
using vnt::ads::VntAdsAnimatorFactory;
using vnt::ads::VntAdsUtils;

class AnimatorTest : public adstest::AdPlatformFixture {
 protected:
  // Read after the fixture's constructor has made the 1280 x 800 window, since base classes are
  // built before members.
  std::shared_ptr<PlaceholderView> parent = VntAdsUtils::mainView();
  std::shared_ptr<PlaceholderView> view = std::make_shared<PlaceholderView>(Rect{10, 20, 300, 50});
  int handled = 0;
  std::function<void()> handler = [this] { ++handled; };
};

TEST_F(AnimatorTest, FactoryKnowsThreeExactNamesAndMakesANewAnimatorEachTime) {
  struct Case {
    char const* name;
    char const* type;  // null: no animator
  };
  for (Case const& c : {Case{"fade", typeid(vnt::ads::VntAdsFadeAnimation).name()},
                        Case{"fade-in", typeid(vnt::ads::VntAdsFadeInAnimation).name()},
                        Case{"vertical-slide", typeid(vnt::ads::VntAdsVerticalSlideAnimation).name()},
                        Case{"Fade", nullptr}, Case{"fade ", nullptr}, Case{"VERTICAL-SLIDE", nullptr},
                        Case{"", nullptr}}) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<VntAdsAnimator> first = VntAdsAnimatorFactory::animatorForString(c.name);
    if (!c.type) {
      EXPECT_FALSE(first);
      continue;
    }
    ASSERT_TRUE(first);
    EXPECT_STREQ(typeid(*first).name(), c.type);
    // The first animator is still held here, so a different pointer proves a second object and not
    // a reused address.
    EXPECT_NE(VntAdsAnimatorFactory::animatorForString(c.name), first);
  }
}

TEST_F(AnimatorTest, FadePresentKeepsAViewAlreadyInItsParentAndDismissEndsAfterHalfASecond) {
  std::shared_ptr<PlaceholderView> sibling = std::make_shared<PlaceholderView>();
  parent->addSubview(view);
  parent->addSubview(sibling);
  // A start value other than 0 or 1 shows that the fade ignores the alpha the view had before.
  view->setAlpha(0.3);
  vnt::ads::VntAdsFadeAnimation fade;
  fade.presentView(view, parent);
  ASSERT_EQ(parent->subviews().size(), 2u);
  EXPECT_EQ(parent->subviews()[0], view);  // not added again on top
  EXPECT_EQ(view->alpha(), 1.0);
  // On screen it fades in from 0.0.
  EXPECT_DOUBLE_EQ(view->presentedAlpha(), 0.0);
  runFor(0.25);
  EXPECT_DOUBLE_EQ(view->presentedAlpha(), 0.5);
  runFor(0.25);
  EXPECT_DOUBLE_EQ(view->presentedAlpha(), 1.0);

  fade.dismissView(view, handler);
  EXPECT_EQ(view->alpha(), 0.0);
  // Three of the four frames: 0.375 of 0.5 seconds leaves 1 - 0.75 = 0.25, and the view must still
  // be in its parent.
  runFor(0.375);
  EXPECT_DOUBLE_EQ(view->presentedAlpha(), 0.25);
  EXPECT_EQ(handled, 0);
  EXPECT_EQ(view->superview(), parent);
  runFor(0.125);
  EXPECT_EQ(handled, 1);
  EXPECT_FALSE(view->superview());
}

TEST_F(AnimatorTest, FadeInDismissEndsBeforeItReturns) {
  vnt::ads::VntAdsFadeInAnimation fadeIn;
  fadeIn.presentView(view, parent);
  EXPECT_EQ(view->superview(), parent);
  // No frame runs between this call and the checks, so the handler and the removal must happen
  // inside it.
  fadeIn.dismissView(view, handler);
  EXPECT_EQ(handled, 1);
  EXPECT_FALSE(view->superview());
  EXPECT_EQ(view->alpha(), 0.0);
  fadeIn.dismissView(view, nullptr);  // no handler: nothing to run
}

TEST_F(AnimatorTest, VerticalSlideLeavesTheViewHiddenInItsParentAtItsFrame) {
  vnt::ads::VntAdsVerticalSlideAnimation slide;
  view->setHidden(true);
  slide.presentView(view, parent);
  EXPECT_EQ(view->superview(), parent);
  EXPECT_FALSE(view->isHidden());
  EXPECT_EQ(view->frame().y, 20);

  // On screen it slides down from the top edge into place.
  runFor(0.5);
  // y grows upwards, so the slide starts at 800, the window's height, and is at 410 after half of
  // its one second.
  EXPECT_DOUBLE_EQ(view->presentedFrame().y, (800 + 20) / 2.0);
  runFor(0.5);
  EXPECT_DOUBLE_EQ(view->presentedFrame().y, 20);

  slide.dismissView(view, handler);
  EXPECT_EQ(view->frame().y, 800);  // above the main view's top edge
  EXPECT_DOUBLE_EQ(view->presentedFrame().y, 20);
  // Seven of the eight frames; the handler may run only with the last one.
  runFor(0.875);
  EXPECT_EQ(handled, 0);
  runFor(0.125);
  EXPECT_EQ(handled, 1);
  // The view is hidden and back at y 20 once this extra pass, which takes no time, has run what
  // was queued.
  nextUpdate();
  EXPECT_TRUE(view->isHidden());
  EXPECT_EQ(view->frame().y, 20);
  EXPECT_EQ(view->superview(), parent);
}

}  // namespace
