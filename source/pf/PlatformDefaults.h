#pragma once

#include "pf/PlatformSeam.h"

namespace pf {

// The product's own platforms, chosen at build time (the inert ones are in dummy/).
WebViewPlatform& defaultWebViewPlatform();
VideoPlayerPlatform& defaultVideoPlayerPlatform();

}  // namespace pf
