#pragma once

// SDK-internal: games do not include this header.

#include <string>

namespace channel {

// What the channel's ads manager reports to the channel screen.
class ChannelAdsManagerListener {
 public:
  virtual ~ChannelAdsManagerListener() = default;

  // The ad of `placement` went off screen.
  virtual void onAdsHidden(std::string const& placement) = 0;
};

}  // namespace channel
