#pragma once

// SDK-internal: games do not include this header.

#include <string>

namespace channel {

// What the channel's web view reports to the channel screen.
class ChannelWebViewListener {
 public:
  virtual ~ChannelWebViewListener() = default;

  virtual void onWebViewPageLoaded(bool ok, std::string const& url) = 0;
  // The answer goes back to the platform web view.
  virtual int onWebViewLinkClicked(std::string const& url) = 0;
  // A "Velko.Platform.Channel." call of the channel page, as the page sent it.
  virtual void onWebViewCallFromJavaScript(std::string const& callText) = 0;
};

}  // namespace channel
