#pragma once

// SDK-internal: games do not include this header.

#include <functional>
#include <memory>
#include <string>

#include "ads/linux/HeadlessView.h"

namespace vnt {
namespace ads {

// The view layer's main thread is the host's thread: the ad views are driven from
// it, and main-queue work runs on the deferred-call queue inside
// vnt::Application::update. Without a desktop, the views live in a headless main
// window whose content view is 0 x 0 unless a test gives it a size.
class VntAdsUtils {
 public:
  // Runs `block` now (the caller is on the main thread) and returns after it ran.
  static void runOnUIThread(std::function<void()> const& block);
  // Runs `block` now as well: on the main thread the asynchronous hop runs at once.
  static void runOnUIThreadAsync(std::function<void()> const& block);
  // Main-queue work: runs `block` in the next update, even when queued from the
  // main thread (also the form of the view layer's perform-on-main-thread).
  static void dispatchAsync(std::function<void()> const& block);
  // The same after `seconds` of update time; not cancellable (DelayedCall is).
  static void dispatchAfter(double seconds, std::function<void()> const& block);

  // The view ads are added to: the third subview of the main window's content view
  // when that is a "GUIOpenGLView", else the content view.
  static std::shared_ptr<HeadlessView> mainView();
  // Points of the main view's bounds.
  static double mainViewWidth();
  static double mainViewHeight();

  // True in a process named "Unity" that holds a class named "GUIOpenGLView".
  static bool shouldBeDisabled();

  // Seams. The headless main window gets a new, empty content view of this size.
  static void resetHeadlessWindow(double width = 0, double height = 0);
  static std::shared_ptr<HeadlessView> contentView();
  // What the process and the device say; an empty function restores the real
  // answer (/proc/self/comm; no class lookup that ever succeeds here; the pixel
  // density of pf::DeviceInfo).
  struct Environment {
    std::function<std::string()> processName;
    std::function<bool(std::string const& className)> classExists;
    std::function<int()> devicePPI;
  };
  static void setEnvironment(Environment const& environment);
  static Environment const& environment();
};

}  // namespace ads
}  // namespace vnt
