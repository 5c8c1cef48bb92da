#pragma once

// SDK-internal: games do not include this header.

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vnt {
namespace ads {

// A rectangle in a parent's points; the origin is the parent's bottom-left corner.
struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// A view of the headless view layer: the record a real view would have (frame,
// place in the tree, hidden, alpha) and what its drawing would put on screen (one
// line of text and its font size), without pixels. Property changes take effect at
// once; animations only delay their completion handlers. Host's thread only.
class HeadlessView : public std::enable_shared_from_this<HeadlessView> {
 public:
  explicit HeadlessView(Rect const& frame = Rect(), std::string const& className = "NSView");
  virtual ~HeadlessView();
  HeadlessView(HeadlessView const&) = delete;
  HeadlessView& operator=(HeadlessView const&) = delete;

  std::string const& className() const { return m_className; }

  Rect const& frame() const { return m_frame; }
  // Redraws when the size changes.
  void setFrame(Rect const& frame);
  Rect bounds() const { return Rect{0, 0, m_frame.width, m_frame.height}; }

  // Null when the view is in no parent.
  std::shared_ptr<HeadlessView> superview() const { return m_superview.lock(); }
  std::vector<std::shared_ptr<HeadlessView>> const& subviews() const { return m_subviews; }
  // Adds `view` on top of the others, taking it from its old parent first; the
  // view draws itself.
  void addSubview(std::shared_ptr<HeadlessView> const& view);
  void removeFromSuperview();

  bool isHidden() const { return m_hidden; }
  void setHidden(bool hidden) { m_hidden = hidden; }
  double alpha() const { return m_alpha; }
  void setAlpha(double alpha) { m_alpha = alpha; }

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
  std::string const m_className;
  Rect m_frame;
  std::weak_ptr<HeadlessView> m_superview;
  std::vector<std::shared_ptr<HeadlessView>> m_subviews;
  bool m_hidden = false;
  double m_alpha = 1.0;
  std::string m_drawnText;
  int m_drawnFontSize = 0;
};

// A button: draws its title; press() runs its action as a click would.
class HeadlessButton : public HeadlessView {
 public:
  HeadlessButton(std::string const& title, int fontSize, std::function<void()> const& action);

  std::string const& title() const { return m_title; }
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
