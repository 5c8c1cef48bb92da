/*
 * Keeps a tree of view records and plays timed changes of frame and alpha on them. A parent owns
 * its children and a child points back weakly. animate writes the final values into the record at
 * once; the presented getters blend towards them until finishAnimation, called directly or by the
 * scheduled end, closes the run. Views must be owned by a shared_ptr, since detaching and
 * animating call shared_from_this.
 */
#include "ads/linux/PlaceholderView.h"

#include <algorithm>

#include "core/CloudDetail.h"

namespace vnt {
namespace ads {

PlaceholderView::PlaceholderView(Rect const& frame, std::string const& className)
    : m_className(className), m_frame(frame) {}

PlaceholderView::~PlaceholderView() {
  for (std::shared_ptr<PlaceholderView> const& child : m_subviews) child->m_superview.reset();
}

void PlaceholderView::setFrame(Rect const& frame) {
  bool const resized = frame.width != m_frame.width || frame.height != m_frame.height;
  m_frame = frame;
  if (resized) display();
}

void PlaceholderView::addSubview(std::shared_ptr<PlaceholderView> const& view) {
  if (!view || view.get() == this) return;
  // Detaching first keeps a view in one list at a time; adding a view its parent already holds
  // moves it to the end, on top.
  view->removeFromSuperview();
  m_subviews.push_back(view);
  view->m_superview = weak_from_this();
  view->display();
}

void PlaceholderView::removeFromSuperview() {
  std::shared_ptr<PlaceholderView> parent = m_superview.lock();
  m_superview.reset();
  if (!parent) return;
  // Keeps this view alive while the parent lets go of it.
  std::shared_ptr<PlaceholderView> self = shared_from_this();
  std::vector<std::shared_ptr<PlaceholderView>>& siblings = parent->m_subviews;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), self), siblings.end());
}

double PlaceholderView::progress() const {
  // The test for zero or negative seconds also keeps the division below from dividing by zero.
  if (!m_animating || m_animationSeconds <= 0) return 1.0;
  double const elapsed = static_cast<double>(vnt::detail::updateClockMillis() - m_animationStart) * 0.001;
  // With 250 ms gone of 0.5 s this gives 0.5. The clamp holds it at 1 when the scheduled end runs
  // late.
  return std::max(0.0, std::min(1.0, elapsed / m_animationSeconds));
}

Rect PlaceholderView::presentedFrame() const {
  double const t = progress();
  if (t >= 1.0) return m_frame;
  auto const between = [t](double from, double to) { return from + (to - from) * t; };
  return Rect{between(m_fromFrame.x, m_frame.x), between(m_fromFrame.y, m_frame.y),
              between(m_fromFrame.width, m_frame.width), between(m_fromFrame.height, m_frame.height)};
}

double PlaceholderView::presentedAlpha() const {
  double const t = progress();
  return t >= 1.0 ? m_alpha : m_fromAlpha + (m_alpha - m_fromAlpha) * t;
}

void PlaceholderView::animate(double seconds, std::function<void()> const& changes,
                              std::function<void()> const& completion) {
  // Ended before the start values are read, because the old completion may still change frame or
  // alpha.
  finishAnimation();
  Rect const fromFrame = m_frame;
  double const fromAlpha = m_alpha;
  if (changes) changes();
  m_animating = true;
  m_fromFrame = fromFrame;
  m_fromAlpha = fromAlpha;
  m_animationStart = vnt::detail::updateClockMillis();
  m_animationSeconds = seconds;
  m_completion = completion;
  ++m_animationCount;
  std::shared_ptr<PlaceholderView> self = shared_from_this();
  m_animationEnd.schedule(static_cast<float>(seconds), [self]() { self->finishAnimation(); });
}

void PlaceholderView::finishAnimation() {
  if (!m_animating) return;
  // Cleared before the completion runs, so a nested finishAnimation returns at once and the
  // completion runs once.
  m_animating = false;
  // Taken first: the completion may begin the next animation. Cancelling drops the
  // pending end, which holds this view: `keep` holds it meanwhile.
  std::shared_ptr<PlaceholderView> keep = shared_from_this();
  std::function<void()> completion = std::move(m_completion);
  m_completion = nullptr;
  m_animationEnd.cancel();
  // Last, since a new animation sets m_completion and m_animationEnd again, and clearing them
  // afterwards would lose its end.
  if (completion) completion();
}

void PlaceholderView::display() { drawRect(); }

void PlaceholderView::setDrawn(std::string const& text, int fontSize) {
  m_drawnText = text;
  m_drawnFontSize = fontSize;
}

PlaceholderButton::PlaceholderButton(std::string const& title, int fontSize, std::function<void()> const& action)
    : PlaceholderView(Rect(), "NSButton"), m_title(title), m_fontSize(fontSize), m_action(action) {}

void PlaceholderButton::press() {
  // A copy: the action may replace itself or end this button's owner.
  std::function<void()> action = m_action;
  if (action) action();
}

void PlaceholderButton::drawRect() { setDrawn(m_title, m_fontSize); }

int adTextFontSize(double viewWidth) {
  // The scale is a single-precision constant, as the published sizes assume.
  return static_cast<int>(viewWidth * 0.00078125f * 36);
}

}  // namespace ads
}  // namespace vnt
