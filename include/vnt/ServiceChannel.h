#pragma once

#include <memory>

#include "vnt/Channel.h"
#include "vnt/Service.h"

namespace vnt {

namespace detail {
// Holds the channel handle's audio engine. A base listed before the channel, so
// that the engine is made before the channel and deleted after it: the channel
// releases its sounds through the engine while it is destroyed.
class ChannelAudioEngineOwner {
 protected:
  // Takes `engine`; null: a silent engine.
  explicit ChannelAudioEngineOwner(Channel::AudioEngine* engine);
  ~ChannelAudioEngineOwner();

  // Whether a live channel handle, of any manager, owns `engine`.
  static bool isKept(Channel::AudioEngine const* engine);

  std::unique_ptr<Channel::AudioEngine> m_audioEngine;
};
}  // namespace detail

// The video channel as a counted handle. It owns the audio engine it plays
// through, the game's or, when the game gives none, a silent one.
class ServiceChannel : private detail::ChannelAudioEngineOwner, public Channel, public vnt::Service {
 public:
  // Takes ownership of `audioEngine` (null: a silent engine), also when the
  // channel's constructor throws.
  ServiceChannel(Identity* identity, Channel::Listener* channelListener, Channel::AudioEngine* audioEngine,
                 ServiceListener* listener = nullptr);
  ~ServiceChannel() override;

  using vnt::Service::addRef;
  using vnt::Service::dispose;

 private:
  friend class ServiceManager;  // never takes an engine a handle keeps
  using ChannelAudioEngineOwner::isKept;
};

}  // namespace vnt
