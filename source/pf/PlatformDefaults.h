#pragma once

#include "pf/PlatformSeam.h"

namespace pf {

// The product's own platforms: the desktop module's where it loads, else the
// inert ones.
WebViewPlatform& defaultWebViewPlatform();
VideoPlayerPlatform& defaultVideoPlayerPlatform();

// Inert: nothing shown, every load fails at once, nothing plays (in dummy/).
WebViewPlatform& inertWebViewPlatform();
VideoPlayerPlatform& inertVideoPlayerPlatform();

}  // namespace pf
