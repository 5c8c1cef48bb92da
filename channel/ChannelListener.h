#pragma once

// SDK-internal: games do not include this header.

#include <string>

namespace channel {

// What the channel core reports to its owner (the public facade), on the host's
// thread.
class ChannelListener {
 public:
  virtual ~ChannelListener() {}

  virtual void onChannelLoadingFailed() = 0;
  virtual void onChannelShown() = 0;
  // The page covered the channel with another view.
  virtual void onChannelHidden() = 0;
  virtual void onChannelClosed() = 0;
  virtual void onChannelCancelled() = 0;
  virtual void onNewChannelContentUpdated(int count) = 0;
  // The stored model text ("" for none), and its replacement.
  virtual std::string channelData() const = 0;
  virtual void setChannelData(std::string const& data) = 0;
};

}  // namespace channel
