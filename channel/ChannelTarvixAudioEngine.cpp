/*
 * Passes the channel's create, release and play requests straight to the game's resource manager,
 * names unchanged and with fixed extra arguments; the manager pointer is used unchecked, so it
 * must be valid by the first call.
 */
#include "channel/ChannelTarvixAudioEngine.h"

#include "channel/dummy/GameResources.h"

namespace channel {

ChannelTarvixAudioEngine::ChannelTarvixAudioEngine(game::Resources* resources) : m_resources(resources) {}

ChannelTarvixAudioEngine::~ChannelTarvixAudioEngine() = default;

void ChannelTarvixAudioEngine::createAudio(std::string const& file, std::string const& name) {
  m_resources->createAudio(file, name, true);
}

void ChannelTarvixAudioEngine::releaseAudio(std::string const& name) { m_resources->releaseAudio(name); }

void ChannelTarvixAudioEngine::playAudio(std::string const& name) {
  m_resources->playAudio(name, 1.0f, false, 0);
}

}  // namespace channel
