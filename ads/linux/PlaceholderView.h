#pragma once

// SDK-internal: games do not include this header.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ads/linux/DelayedCall.h"

namespace vnt {
namespace ads {

// A rectangle in a parent's points; the origin is the parent's bottom-left corner.
struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// A view of the ads' view layer: the record a real view would have (frame, place
// in the tree, hidden, alpha) and what its drawing puts on screen (one line of
// text and its font size). Property changes take effect in the record at once; an
// animation moves the presented values there over time. Without a desktop the
// record is all there is; on a desktop the main window draws what it holds
// (VntAdsUtils). Host's thread only.
class PlaceholderView : public std::enable_shared_from_this<PlaceholderView> {
 public:
  explicit PlaceholderView(Rect const& frame = Rect(), std::string const& className = "NSView");
  virtual ~PlaceholderView();
  PlaceholderView(PlaceholderView const&) = delete;
  PlaceholderView& operator=(PlaceholderView const&) = delete;

  std::string const& className() const { return m_className; }

  Rect const& frame() const { return m_frame; }
  // Redraws when the size changes.
  void setFrame(Rect const& frame);
  Rect bounds() const { return Rect{0, 0, m_frame.width, m_frame.height}; }

  // Null when the view is in no parent.
  std::shared_ptr<PlaceholderView> superview() const { return m_superview.lock(); }
  std::vector<std::shared_ptr<PlaceholderView>> const& subviews() const { return m_subviews; }
  // Adds `view` on top of the others, taking it from its old parent first; the
  // view draws itself.
  void addSubview(std::shared_ptr<PlaceholderView> const& view);
  void removeFromSuperview();

  bool isHidden() const { return m_hidden; }
  void setHidden(bool hidden) { m_hidden = hidden; }
  double alpha() const { return m_alpha; }
  void setAlpha(double alpha) { m_alpha = alpha; }

  // Frame and alpha as they are on screen now: the record's, or on their way there
  // while an animation runs (in step with the update clock).
  Rect presentedFrame() const;
  double presentedAlpha() const;

  // Runs `changes` (to frame, alpha, hidden) as an animation of `seconds` of update
  // time: the record takes the new values at once, the presented frame and alpha
  // move there. `completion` (may be empty) runs once the time is up, or at once
  // when the view's next animation begins or finishAnimation is called. A running
  // animation holds the view.
  void animate(double seconds, std::function<void()> const& changes, std::function<void()> const& completion);
  // Ends a running animation now and runs its completion; nothing without one.
  void finishAnimation();
  bool animating() const { return m_animating; }
  // Grows by one with every animation begun: work queued by an animation's end
  // tells from it whether the view was animated again meanwhile.
  uint64_t animationCount() const { return m_animationCount; }

  // Draws now.
  void display();
  // What the last drawing showed; empty and 0 before the first.
  std::string const& drawnText() const { return m_drawnText; }
  int drawnFontSize() const { return m_drawnFontSize; }

 protected:
  // Called by display(); a view with content records it with setDrawn.
  virtual void drawRect() {}
  void setDrawn(std::string const& text, int fontSize);

 private:
  double progress() const;

  std::string const m_className;
  Rect m_frame;
  std::weak_ptr<PlaceholderView> m_superview;
  std::vector<std::shared_ptr<PlaceholderView>> m_subviews;
  bool m_hidden = false;
  double m_alpha = 1.0;
  std::string m_drawnText;
  int m_drawnFontSize = 0;

  // The running animation: where the presented values started, when, for how long.
  bool m_animating = false;
  Rect m_fromFrame;
  double m_fromAlpha = 1.0;
  int64_t m_animationStart = 0;  // update clock, milliseconds
  double m_animationSeconds = 0;
  std::function<void()> m_completion;
  uint64_t m_animationCount = 0;
  DelayedCall m_animationEnd;
};

// A button: draws its title; press() runs its action as a click would.
class PlaceholderButton : public PlaceholderView {
 public:
  PlaceholderButton(std::string const& title, int fontSize, std::function<void()> const& action);

  std::string const& title() const { return m_title; }
  int fontSize() const { return m_fontSize; }
  void setAction(std::function<void()> const& action) { m_action = action; }
  void press();

 protected:
  void drawRect() override;

 private:
  std::string const m_title;
  int const m_fontSize;
  std::function<void()> m_action;
};

// The font size of a centred ad line: 36 points on a view 1280 points wide.
int adTextFontSize(double viewWidth);

}  // namespace ads
}  // namespace vnt
