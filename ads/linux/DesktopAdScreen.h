#pragma once

// SDK-internal: games do not include this header.

#include <memory>
#include <vector>

#include "ads/linux/PlaceholderView.h"

struct vnt_desktop_module;

namespace vnt {
namespace ads {

// The desktop's primary monitor as the ads' main window: a content view of the
// monitor's size whose subviews are drawn as placeholder windows of the desktop
// module. At every update (and on sync) each window is made to match its view:
// place, visibility, opacity, text and button, with the presented values of a
// running animation; a click on a window's button presses the view's button.
// Host's thread only. Opened once and never destroyed: views outlive everything.
class DesktopAdScreen {
 public:
  // The screen, opened on first use; null where the desktop module did not load.
  static DesktopAdScreen* instance();

  std::shared_ptr<PlaceholderView> const& contentView() const { return m_contentView; }
  // Makes the windows match the views now.
  void sync();

 private:
  struct Window;

  explicit DesktopAdScreen(vnt_desktop_module const* module);
  void updateScreenArea();
  Window& windowFor(std::shared_ptr<PlaceholderView> const& view);
  void show(Window& window, PlaceholderView const& view);
  static void pressed(void* user);

  vnt_desktop_module const* const m_module;
  std::shared_ptr<PlaceholderView> const m_contentView;
  int m_originX = 0;  // the monitor's top-left corner on the desktop
  int m_originY = 0;
  std::vector<std::unique_ptr<Window>> m_windows;
};

}  // namespace ads
}  // namespace vnt
