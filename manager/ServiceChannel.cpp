/*
 * Ties an audio engine's lifetime to its channel handle and records, process-wide and under a
 * mutex, which engines are owned, so that the manager never gives one engine to two handles.
 */
#include "vnt/ServiceChannel.h"

#include <mutex>
#include <set>

#include "vnt/ChannelAudioEngine.h"

namespace vnt {

ChannelAudioEngine::~ChannelAudioEngine() = default;
void ChannelAudioEngine::createAudio(std::string const&, std::string const&) {}
void ChannelAudioEngine::releaseAudio(std::string const&) {}
void ChannelAudioEngine::playAudio(std::string const&) {}

namespace detail {

namespace {
// The engines owned by live channel handles, whichever manager made them.
std::mutex s_keptMutex;
std::set<Channel::AudioEngine const*> s_keptEngines;  // guarded by s_keptMutex
}  // namespace

ChannelAudioEngineOwner::ChannelAudioEngineOwner(Channel::AudioEngine* engine) : m_audioEngine(engine) {
  if (!m_audioEngine) m_audioEngine.reset(new ChannelAudioEngine());
  std::lock_guard<std::mutex> lock(s_keptMutex);
  s_keptEngines.insert(m_audioEngine.get());
}

// The address leaves the set before the member frees the engine, so a new engine at the same
// address is not taken for a kept one.
ChannelAudioEngineOwner::~ChannelAudioEngineOwner() {
  std::lock_guard<std::mutex> lock(s_keptMutex);
  s_keptEngines.erase(m_audioEngine.get());
}

bool ChannelAudioEngineOwner::isKept(Channel::AudioEngine const* engine) {
  if (!engine) return false;
  std::lock_guard<std::mutex> lock(s_keptMutex);
  return s_keptEngines.count(engine) != 0;
}

}  // namespace detail

// The owner base must be built before Channel, which is given its engine: the caller's, or the
// silent default when audioEngine is null.
ServiceChannel::ServiceChannel(Identity* identity, Channel::Listener* channelListener,
                               Channel::AudioEngine* audioEngine, ServiceListener* listener)
    : ChannelAudioEngineOwner(audioEngine),
      Channel(channelListener, identity, m_audioEngine.get()),
      vnt::Service("vnt::ServiceChannel", listener) {}

ServiceChannel::~ServiceChannel() = default;

}  // namespace vnt
