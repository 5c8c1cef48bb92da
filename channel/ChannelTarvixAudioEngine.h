#pragma once

// SDK-internal: games do not include this header.

#include <string>

#include "lang/Object.h"
#include "vnt/Channel.h"

namespace game {
class Resources;
}

namespace channel {

// The channel's sound engine over a game engine's resource manager. Host's thread
// only.
class ChannelTarvixAudioEngine : public vnt::Channel::AudioEngine, public lang::Object {
 public:
  // `resources` is not owned and must outlive the engine; it may be null only if
  // no operation is called.
  explicit ChannelTarvixAudioEngine(game::Resources* resources);
  ~ChannelTarvixAudioEngine() override;

  void createAudio(std::string const& file, std::string const& name) override;
  void releaseAudio(std::string const& name) override;
  void playAudio(std::string const& name) override;

 private:
  game::Resources* const m_resources;
};

}  // namespace channel
