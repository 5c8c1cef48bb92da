#pragma once

// SDK-internal: games do not include this header.

#include <functional>
#include <memory>
#include <string>

#include "ads/linux/PlaceholderView.h"

namespace vnt {
namespace ads {

// The view layer's main thread is the host's thread: the ad views are driven from
// it, and main-queue work runs on the deferred-call queue inside
// vnt::Application::update.
//
// The main window, chosen at first use: on a desktop (a display and the desktop
// module, as for pf::WebView) the primary monitor, where the views are drawn as
// windows a player sees and presses (DesktopAdScreen); elsewhere a headless window
// whose views are records only. The headless window is the size of the display
// that pf::DeviceInfo reports, or VNT_ADS_HEADLESS_DISPLAY_WIDTH x
// VNT_ADS_HEADLESS_DISPLAY_HEIGHT (1280 x 720 by default) where it reports none.
class VntAdsUtils {
 public:
  // Runs `block` now (the caller is on the main thread) and returns after it ran.
  static void runOnUIThread(std::function<void()> const& block);
  // Runs `block` now as well: on the main thread the asynchronous hop runs at once.
  static void runOnUIThreadAsync(std::function<void()> const& block);
  // Main-queue work: runs `block` in the next update, even when queued from the
  // main thread (also the form of the view layer's perform-on-main-thread).
  static void dispatchAsync(std::function<void()> const& block);

  // The view ads are added to: the third subview of the main window's content view
  // when that is a "GUIOpenGLView", else the content view.
  static std::shared_ptr<PlaceholderView> mainView();
  // Points of the main view's bounds.
  static double mainViewWidth();
  static double mainViewHeight();
  // True when the views are drawn on a desktop, where a player can press them.
  static bool onDesktop();

  // True in a process named "Unity" that holds a class named "GUIOpenGLView".
  static bool shouldBeDisabled();

  // Seams. The views go to a new, empty headless window of this size, even on a
  // desktop; without a size, of the default size above.
  static void resetHeadlessWindow(double width, double height);
  static void resetHeadlessWindow();
  // The next use chooses the main window again, as the first did.
  static void chooseMainWindowAgain();
  static std::shared_ptr<PlaceholderView> contentView();
  // What the process and the device say; an empty function restores the real
  // answer (/proc/self/comm; no class lookup that ever succeeds here; the pixel
  // density and the display size of pf::DeviceInfo, -1 where unknown).
  struct Environment {
    std::function<std::string()> processName;
    std::function<bool(std::string const& className)> classExists;
    std::function<int()> devicePPI;
    std::function<void(int& width, int& height)> deviceDisplaySize;
  };
  static void setEnvironment(Environment const& environment);
  static Environment const& environment();
};

}  // namespace ads
}  // namespace vnt
