#pragma once

// SDK-internal: games do not include this header.

#include <string>
#include <vector>

#include "channel/ChannelListener.h"
#include "lang/Event.h"
#include "lang/Ptr.h"
#include "vnt/Channel.h"

namespace channel {
class ChannelCore;
}

namespace vnt {

// The public channel's implementation: owns the core, passes its notices to the
// game's listener and on the global channel events, keeps the model in the
// local store "channel.data" and forwards the application's activation and
// suspension. Host's thread only.
class Channel::Impl : public channel::ChannelListener {
 public:
  // The name of the local store of the model.
  static std::string const DATA_FILE;  // "channel.data"

  Impl(Listener* listener, Identity* identity, AudioEngine* audioEngine);
  // Stores the model and lets the core go; inside a core's call to the game the
  // core is freed once that call has returned.
  ~Impl() override;
  Impl(Impl const&) = delete;
  Impl& operator=(Impl const&) = delete;

  channel::ChannelCore& core() { return *m_core; }

  void onChannelLoadingFailed() override;
  void onChannelShown() override;
  void onChannelHidden() override;
  void onChannelClosed() override;
  void onChannelCancelled() override;
  void onNewChannelContentUpdated(int count) override;
  std::string channelData() const override;
  void setChannelData(std::string const& data) override;

 private:
  lang::Ptr<channel::ChannelCore> m_core;
  Listener* const m_listener;
  std::vector<lang::Ptr<lang::event::Link>> m_eventLinks;
};

}  // namespace vnt
