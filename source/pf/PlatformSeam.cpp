/*
 * Holds the process-wide choice of web view and video player platform: an installed pointer wins,
 * and null falls back to the default. Only the pointer is kept, so an installed platform must
 * outlive its use.
 */
#include "pf/PlatformSeam.h"

#include <atomic>

#include "source/pf/PlatformDefaults.h"

namespace pf {

namespace {

std::atomic<WebViewPlatform*> s_webViewPlatform{nullptr};
std::atomic<VideoPlayerPlatform*> s_videoPlayerPlatform{nullptr};

}  // namespace

void installWebViewPlatform(WebViewPlatform* platform) { s_webViewPlatform.store(platform); }

void installVideoPlayerPlatform(VideoPlayerPlatform* platform) { s_videoPlayerPlatform.store(platform); }

WebViewPlatform& webViewPlatform() {
  // Loaded once, so an install of null on another thread cannot fall between the test and the
  // dereference.
  WebViewPlatform* const installed = s_webViewPlatform.load();
  return installed ? *installed : defaultWebViewPlatform();
}

VideoPlayerPlatform& videoPlayerPlatform() {
  VideoPlayerPlatform* const installed = s_videoPlayerPlatform.load();
  return installed ? *installed : defaultVideoPlayerPlatform();
}

}  // namespace pf
