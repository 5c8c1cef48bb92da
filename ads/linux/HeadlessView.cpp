#include "ads/linux/HeadlessView.h"

#include <algorithm>

namespace vnt {
namespace ads {

HeadlessView::HeadlessView(Rect const& frame, std::string const& className) : m_className(className), m_frame(frame) {}

HeadlessView::~HeadlessView() {
  for (std::shared_ptr<HeadlessView> const& child : m_subviews) child->m_superview.reset();
}

void HeadlessView::setFrame(Rect const& frame) {
  bool const resized = frame.width != m_frame.width || frame.height != m_frame.height;
  m_frame = frame;
  if (resized) display();
}

void HeadlessView::addSubview(std::shared_ptr<HeadlessView> const& view) {
  if (!view || view.get() == this) return;
  view->removeFromSuperview();
  m_subviews.push_back(view);
  view->m_superview = weak_from_this();
  view->display();
}

void HeadlessView::removeFromSuperview() {
  std::shared_ptr<HeadlessView> parent = m_superview.lock();
  m_superview.reset();
  if (!parent) return;
  // Keeps this view alive while the parent lets go of it.
  std::shared_ptr<HeadlessView> self = shared_from_this();
  std::vector<std::shared_ptr<HeadlessView>>& siblings = parent->m_subviews;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), self), siblings.end());
}

void HeadlessView::display() { drawRect(); }

void HeadlessView::setDrawn(std::string const& text, int fontSize) {
  m_drawnText = text;
  m_drawnFontSize = fontSize;
}

HeadlessButton::HeadlessButton(std::string const& title, int fontSize, std::function<void()> const& action)
    : HeadlessView(Rect(), "NSButton"), m_title(title), m_fontSize(fontSize), m_action(action) {}

void HeadlessButton::press() {
  // A copy: the action may replace itself or end this button's owner.
  std::function<void()> action = m_action;
  if (action) action();
}

void HeadlessButton::drawRect() { setDrawn(m_title, m_fontSize); }

int adTextFontSize(double viewWidth) {
  // The scale is a single-precision constant, as the published sizes assume.
  return static_cast<int>(viewWidth * 0.00078125f * 36);
}

}  // namespace ads
}  // namespace vnt
