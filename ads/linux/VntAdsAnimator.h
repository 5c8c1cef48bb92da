#pragma once

// SDK-internal: games do not include this header.

#include <functional>
#include <memory>
#include <string>

#include "ads/linux/PlaceholderView.h"

namespace vnt {
namespace ads {

// How an ad view comes on screen and leaves it. Stateless: one animator may
// present and dismiss the same view any number of times. A present or dismiss
// first finishes the view's running animation, so a view presented while it is
// still leaving reports its dismiss once and then comes back. Main thread only.
class VntAdsAnimator {
 public:
  virtual ~VntAdsAnimator() = default;
  virtual void presentView(std::shared_ptr<PlaceholderView> const& view,
                           std::shared_ptr<PlaceholderView> const& parent) = 0;
  // `handler` (may be empty) runs once the view is gone.
  virtual void dismissView(std::shared_ptr<PlaceholderView> const& view, std::function<void()> const& handler) = 0;
};

class VntAdsAnimatorFactory {
 public:
  // A new animator for "fade", "fade-in" or "vertical-slide" (exact names); null
  // for any other name.
  static std::shared_ptr<VntAdsAnimator> animatorForString(std::string const& name);
};

// Fades in over 0.5 s; fades out over 0.5 s, then leaves the parent.
class VntAdsFadeAnimation : public VntAdsAnimator {
 public:
  void presentView(std::shared_ptr<PlaceholderView> const& view,
                   std::shared_ptr<PlaceholderView> const& parent) override;
  void dismissView(std::shared_ptr<PlaceholderView> const& view, std::function<void()> const& handler) override;
};

// Fades in over 0.5 s; leaves at once.
class VntAdsFadeInAnimation : public VntAdsFadeAnimation {
 public:
  void dismissView(std::shared_ptr<PlaceholderView> const& view, std::function<void()> const& handler) override;
};

// Slides down from above the main view over 1 s; slides up out of sight over 1 s
// and stays in its parent, hidden, at its old frame.
class VntAdsVerticalSlideAnimation : public VntAdsAnimator {
 public:
  void presentView(std::shared_ptr<PlaceholderView> const& view,
                   std::shared_ptr<PlaceholderView> const& parent) override;
  void dismissView(std::shared_ptr<PlaceholderView> const& view, std::function<void()> const& handler) override;
};

}  // namespace ads
}  // namespace vnt
