#include "vnt/ServiceChannel.h"

#include "vnt/ChannelAudioEngine.h"

namespace vnt {

ChannelAudioEngine::~ChannelAudioEngine() = default;
void ChannelAudioEngine::createAudio(std::string const&, std::string const&) {}
void ChannelAudioEngine::releaseAudio(std::string const&) {}
void ChannelAudioEngine::playAudio(std::string const&) {}

namespace detail {

ChannelAudioEngineOwner::ChannelAudioEngineOwner(Channel::AudioEngine* engine) : m_audioEngine(engine) {
  if (!m_audioEngine) m_audioEngine.reset(new ChannelAudioEngine());
}

ChannelAudioEngineOwner::~ChannelAudioEngineOwner() = default;

}  // namespace detail

ServiceChannel::ServiceChannel(Identity* identity, Channel::Listener* channelListener,
                               Channel::AudioEngine* audioEngine, ServiceListener* listener)
    : ChannelAudioEngineOwner(audioEngine),
      Channel(channelListener, identity, m_audioEngine.get()),
      vnt::Service("vnt::ServiceChannel", listener) {}

ServiceChannel::~ServiceChannel() = default;

}  // namespace vnt
