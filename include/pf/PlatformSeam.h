#pragma once

// SDK-internal: games do not include this header.

#include "lang/Ptr.h"

namespace pf {

class VideoPlayer;
class VideoPlayerImplBase;
class WebViewImpl;

// Makes the platform objects behind new pf::WebView and pf::VideoPlayer facades.
// The product installs none and gets its own platform's; tests install scripted
// ones. An installed platform is not owned: keep it alive while installed.
// Objects made before a change keep their platform object.
class WebViewPlatform {
 public:
  // What pf::WebView::isSupported() answers while this platform is installed.
  virtual bool isSupported() const = 0;
  virtual lang::Ptr<WebViewImpl> createWebView(int x, int y, int width, int height, bool flag) = 0;

 protected:
  ~WebViewPlatform() = default;
};

class VideoPlayerPlatform {
 public:
  // What pf::VideoPlayer::isSupported() answers while this platform is installed.
  virtual bool isSupported() const = 0;
  // `owner` is the facade, handed to every listener callback.
  virtual lang::Ptr<VideoPlayerImplBase> createVideoPlayer(VideoPlayer* owner, bool flag) = 0;

 protected:
  ~VideoPlayerPlatform() = default;
};

// Null restores the product's own platform. Any thread.
void installWebViewPlatform(WebViewPlatform* platform);
void installVideoPlayerPlatform(VideoPlayerPlatform* platform);

// The platform in force: the installed one, else the product's own.
WebViewPlatform& webViewPlatform();
VideoPlayerPlatform& videoPlayerPlatform();

}  // namespace pf
