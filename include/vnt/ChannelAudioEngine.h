#pragma once

#include <string>

#include "vnt/Channel.h"

namespace vnt {

// A channel audio engine that plays nothing: every call is accepted and ignored.
class ChannelAudioEngine : public Channel::AudioEngine {
 public:
  ~ChannelAudioEngine() override;
  void createAudio(std::string const& path, std::string const& name) override;
  void releaseAudio(std::string const& name) override;
  void playAudio(std::string const& name) override;
};

}  // namespace vnt
